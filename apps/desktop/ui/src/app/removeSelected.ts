import { isDesktopShell } from '@/bridge/client';
import { engine } from '@/bridge/engine';
import { translate } from '@/i18n/i18n';
import { showToast } from '@/kit/toast';
import { useDownloadsStore } from '@/stores/downloadsStore';
import { useUiStore } from '@/stores/uiStore';

/**
 * The remove-selected confirmation. Each record leaves the list at once; the
 * commands run one after another and only successes are counted.
 */
export async function removeSelectedDownloads(deleteFiles: boolean): Promise<void> {
  useUiStore.getState().setShowBulkDeleteDialog(false);
  const inShell = isDesktopShell();
  let removed = 0;
  let files = 0;
  for (const id of [...useDownloadsStore.getState().selectedIds]) {
    const record = useDownloadsStore.getState().downloads.get(id);
    if (!record) continue;
    useDownloadsStore.getState().removeDownload(id);
    if (!inShell) {
      removed += 1;
      continue;
    }
    const deleteFile = deleteFiles && record.status === 'completed';
    try {
      await engine.deleteDownload(id, deleteFile);
      removed += 1;
      if (deleteFile) files += 1;
    } catch (error) {
      console.error(`[Downloads] Failed to remove ${id}:`, (error as Error).message);
    }
  }
  useDownloadsStore.getState().clearSelection();
  if (files > 0) showToast('success', translate('toasts.bulkRemovedWithFiles', { n: removed, files }));
  else showToast('success', translate('toasts.bulkRemoved', { n: removed }));
}
