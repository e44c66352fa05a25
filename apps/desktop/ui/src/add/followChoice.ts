import type { Download } from '@/types';
import { useCategoriesStore } from '@/stores/categoriesStore';
import { useDownloadsStore } from '@/stores/downloadsStore';
import { useQueuesStore } from '@/stores/queuesStore';

/**
 * After an add, the list shows everything and the sidebar follows the chosen
 * queue and category, but only where the sidebar had a selection of its own.
 */
export function followAddedChoice(queueId: string, categoryId: string | null): void {
  const downloads = useDownloadsStore.getState();
  if (downloads.filter !== 'all') downloads.setFilter('all');
  const { selectedQueueId, setSelectedQueue } = useQueuesStore.getState();
  if (selectedQueueId !== null && selectedQueueId !== queueId) setSelectedQueue(queueId);
  const { selectedCategoryId, setSelectedCategory } = useCategoriesStore.getState();
  if (categoryId && selectedCategoryId !== null && selectedCategoryId !== categoryId) setSelectedCategory(categoryId);
}

const isRecord = (value: unknown): value is Download =>
  value !== null && typeof value === 'object' && typeof (value as { id?: unknown }).id === 'string' && (value as { id: string }).id !== '';

/**
 * Records the engine answered join the list only where no event has put
 * them there yet, all in one change of the store: a batch of a thousand
 * costs one write of the saved list, not one per record.
 */
export function addAnsweredRecords(records: readonly unknown[]): void {
  const valid = records.filter(isRecord);
  if (valid.length > 0) useDownloadsStore.getState().addRecords(valid);
}

/** A record the engine answered joins the list only when no event has put it there yet. */
export function addAnsweredRecord(record: unknown): void {
  if (!isRecord(record)) return;
  const store = useDownloadsStore.getState();
  if (!store.downloads.has(record.id)) store.addDownload(record);
}
