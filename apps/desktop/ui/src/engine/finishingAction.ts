import { engine } from '@/bridge/engine';
import { translate } from '@/i18n/i18n';
import { showToast } from '@/kit/toast';
import { useDownloadsStore } from '@/stores/downloadsStore';
import { useQueuesStore } from '@/stores/queuesStore';
import { postActionCommand, type Download } from '@/types';
import { notifyQueueComplete } from './notifications';
import { ownName } from '@/lib/bidi';
import { displayQueueName } from '@/stores/folders';

/** How long the warning stays before the machine sleeps or shuts down. */
export const POWER_ACTION_WARNING_MS = 5000;

const wait = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** Whether every download of the queue has completed or failed (and it has any). */
export function queueHasFinished(queueId: string, downloads: Iterable<Download>): boolean {
  let members = 0;
  for (const d of downloads) {
    if (d.queue_id !== queueId) continue;
    if (d.status !== 'completed' && d.status !== 'failed') return false;
    members += 1;
  }
  return members > 0;
}

/** Runs a queue's finishing action once all of its downloads have finished. */
export async function runQueueFinishingAction(queueId: string): Promise<void> {
  if (!queueHasFinished(queueId, useDownloadsStore.getState().downloads.values())) return;
  const queue = useQueuesStore.getState().queues.get(queueId);
  if (!queue) return;
  const action = queue.post_action;
  if (action === undefined || action === null || action === 'none') return;

  await notifyQueueComplete(queue.name);

  const command = postActionCommand(action);
  if (typeof action === 'object' && command === null) return;
  if (action === 'notify') return;
  const sent = command !== null ? 'run_command' : String(action);
  try {
    if (command !== null) {
      await engine.executePostAction('run_command', command);
      showToast('info', translate('toasts.executedCommand', { name: ownName(displayQueueName(queue)) }));
      return;
    }
    showToast('info', translate('toasts.executingAction', { action: sent }), {
      duration: POWER_ACTION_WARNING_MS,
      always: true,
    });
    await wait(POWER_ACTION_WARNING_MS);
    await engine.executePostAction(sent);
  } catch (error) {
    console.error(`[Queue] Finishing action ${sent} failed:`, (error as Error).message);
    showToast('error', translate('toasts.executeActionFailed', { action: sent, error: (error as Error).message }));
  }
}
