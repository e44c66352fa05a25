import { isDesktopShell } from '@/bridge/client';
import { commands } from '@/bridge/commands';
import { moveDownloadsToQueue } from '@/downloads/moveDownloadsToQueue';
import { translate } from '@/i18n/i18n';
import { showToast } from '@/kit/toast';
import { useCategoriesStore } from '@/stores/categoriesStore';
import { useDownloadsStore } from '@/stores/downloadsStore';
import { displayCategoryName } from '@/stores/folders';
import { ownName } from '@/lib/bidi';

/** The downloads a drag carries: the whole selection when the dragged row is part of it. */
export function draggedIds(draggedId: string, selectedIds: ReadonlySet<string>): string[] {
  return selectedIds.has(draggedId) ? [...selectedIds] : [draggedId];
}

export async function dropOnQueue(ids: readonly string[], queueId: string): Promise<void> {
  const moving = moveDownloadsToQueue(ids, queueId);
  showToast('success', translate('toasts.movedToQueueN', { n: ids.length }));
  await moving;
}

/**
 * Sets the category in the page at once, then asks the engine for all of them
 * together. A refused download gets its old category back; the success toast
 * counts the downloads the engine took and comes after all answers.
 */
export async function dropOnCategory(ids: readonly string[], categoryId: string): Promise<void> {
  const category = useCategoriesStore.getState().categories.get(categoryId);
  if (!category) return;
  const store = useDownloadsStore.getState();
  const previous = new Map<string, string | null>();
  for (const id of ids) {
    const record = store.downloads.get(id);
    if (!record) continue;
    previous.set(id, record.category_id ?? null);
    store.updateDownload(id, { category_id: categoryId });
  }
  const toastSuccess = (n: number) => {
    if (n > 0) showToast('success', translate('toasts.movedToCategoryN', { n, category: ownName(displayCategoryName(category)) }));
  };
  if (!isDesktopShell()) {
    toastSuccess(ids.length);
    return;
  }
  const answers = await Promise.allSettled(ids.map((id) => commands.updateDownload(id, { category_id: categoryId })));
  let succeeded = 0;
  answers.forEach((answer, index) => {
    if (answer.status === 'fulfilled') {
      succeeded += 1;
      return;
    }
    const id = ids[index];
    const reason = answer.reason;
    console.error('Failed to update download category:', reason instanceof Error ? reason.message : String(reason));
    if (previous.has(id)) useDownloadsStore.getState().updateDownload(id, { category_id: previous.get(id) ?? null });
    showToast('error', translate('toasts.moveToCategoryFailed'));
  });
  toastSuccess(succeeded);
}
