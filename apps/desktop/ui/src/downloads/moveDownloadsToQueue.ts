import { isDesktopShell } from '@/bridge/client';
import { engine } from '@/bridge/engine';
import { translate } from '@/i18n/i18n';
import { showToast } from '@/kit/toast';
import { useDownloadsStore } from '@/stores/downloadsStore';

/**
 * Moves downloads to a queue on the page at once and then tells the engine,
 * one download after another, so that it starts them with their new queue.
 * A refused id goes back to its old queue; one toast reports the refusals.
 */
export async function moveDownloadsToQueue(ids: readonly string[], queueId: string): Promise<void> {
  const store = useDownloadsStore.getState();
  const previous = new Map<string, string>();
  for (const id of ids) {
    const record = store.downloads.get(id);
    if (record) previous.set(id, record.queue_id);
  }
  store.moveToQueue([...ids], queueId);
  if (!isDesktopShell()) return;
  let failed = false;
  for (const [id, oldQueue] of previous) {
    try {
      await engine.updateDownload(id, { queue_id: queueId });
    } catch (error) {
      failed = true;
      console.error(`Failed to move download ${id} to queue:`, (error as Error).message);
      useDownloadsStore.getState().moveToQueue([id], oldQueue);
    }
  }
  if (failed) showToast('error', translate('toasts.moveToQueueFailed'));
}
