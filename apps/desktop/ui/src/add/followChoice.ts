import { useCategoriesStore } from '@/stores/categoriesStore';
import { useDownloadsStore } from '@/stores/downloadsStore';
import { useQueuesStore } from '@/stores/queuesStore';

/**
 * After an add, the list shows everything and the sidebar follows the chosen
 * queue and category, but only where the sidebar had a selection of its own.
 */
export function followAddedChoice(queueId: string, categoryId: string | null): void {
  useDownloadsStore.getState().setFilter('all');
  const { selectedQueueId, setSelectedQueue } = useQueuesStore.getState();
  if (selectedQueueId !== null && selectedQueueId !== queueId) setSelectedQueue(queueId);
  const { selectedCategoryId, setSelectedCategory } = useCategoriesStore.getState();
  if (categoryId && selectedCategoryId !== null && selectedCategoryId !== categoryId) setSelectedCategory(categoryId);
}

/** A record the engine answered joins the list only when no event has put it there yet. */
export function addAnsweredRecord(record: unknown): void {
  if (record === null || typeof record !== 'object') return;
  const id = (record as { id?: unknown }).id;
  if (typeof id !== 'string' || id === '') return;
  const store = useDownloadsStore.getState();
  if (!store.downloads.has(id)) store.addDownload(record as Parameters<typeof store.addDownload>[0]);
}
