import { isDesktopShell } from '@/bridge/client';
import { engine } from '@/bridge/engine';
import { translate } from '@/i18n/i18n';
import { showToast } from '@/kit/toast';
import { useDownloadsStore, visibleDownloads } from '@/stores/downloadsStore';
import { useUiStore } from '@/stores/uiStore';

type ClearableStatus = 'completed' | 'failed';

const TEXTS: Record<ClearableStatus, { title: string; description: string; toast: string; variant: 'primary' | 'destructive' }> = {
  completed: {
    title: 'menu.confirmClearCompleted.title',
    description: 'menu.confirmClearCompleted.description',
    toast: 'toasts.clearedCompleted',
    variant: 'primary',
  },
  failed: {
    title: 'menu.confirmClearFailed.title',
    description: 'menu.confirmClearFailed.description',
    toast: 'toasts.clearedFailed',
    variant: 'destructive',
  },
};

/** Removes the taken records one by one; the engine is told only inside the shell. */
async function removeInTurn(ids: readonly string[]): Promise<void> {
  const inShell = isDesktopShell();
  for (const id of ids) {
    useDownloadsStore.getState().removeDownload(id);
    if (!inShell) continue;
    try {
      await engine.deleteDownload(id, false);
    } catch (error) {
      console.error(`[Downloads] Failed to remove ${id}:`, (error as Error).message);
    }
  }
}

/** Clear completed / Clear failed: the listed downloads of that status, after a confirmation. */
export function clearListedWithStatus(status: ClearableStatus): void {
  const ids = visibleDownloads(useDownloadsStore.getState())
    .filter((d) => d.status === status)
    .map((d) => d.id);
  if (ids.length === 0) return;
  const texts = TEXTS[status];
  useUiStore.getState().openConfirmDialog({
    title: translate(texts.title),
    description: translate(texts.description, { n: ids.length }),
    confirmLabel: translate('common.clear'),
    cancelLabel: translate('common.cancel'),
    variant: texts.variant,
    onConfirm: async () => {
      await removeInTurn(ids);
      showToast('success', translate(texts.toast, { n: ids.length }));
    },
  });
}
