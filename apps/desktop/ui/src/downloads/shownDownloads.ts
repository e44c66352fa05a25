import { idsOf, placeOf } from '@/lib/listIndex';
import { useCategoriesStore } from '@/stores/categoriesStore';
import { useDownloadsStore, visibleDownloads } from '@/stores/downloadsStore';
import { useQueuesStore } from '@/stores/queuesStore';
import type { Download } from '@/types';

/** The visible list narrowed by the sidebar's queue, then its category. */
export function narrowDownloads(list: readonly Download[], queueId: string | null, categoryId: string | null): Download[] {
  return list.filter(
    (d) => (queueId === null || d.queue_id === queueId) && (categoryId === null || d.category_id === categoryId),
  );
}

/** Hands back the previous array while the new one holds the same records in the same order. */
export function keepIfShallowEqual(previous: Download[] | null, next: Download[]): Download[] {
  if (previous && previous.length === next.length && previous.every((d, i) => d === next[i])) return previous;
  return next;
}

/** The shown downloads: the visible list narrowed to the sidebar's selection. */
export function shownDownloadIds(): string[] {
  const { selectedQueueId } = useQueuesStore.getState();
  const { selectedCategoryId } = useCategoriesStore.getState();
  return narrowDownloads(visibleDownloads(useDownloadsStore.getState()), selectedQueueId, selectedCategoryId).map((d) => d.id);
}

/** Drops from the selection what the list no longer shows; looks up only the selected rows. */
function dropHiddenFromSelection(): void {
  const state = useDownloadsStore.getState();
  if (state.selectedIds.size === 0) return;
  const { selectedQueueId } = useQueuesStore.getState();
  const { selectedCategoryId } = useCategoriesStore.getState();
  const ids = idsOf(visibleDownloads(state));
  const shown = (id: string) => {
    const record = placeOf(ids, id) >= 0 ? state.downloads.get(id) : undefined;
    return record !== undefined && narrowDownloads([record], selectedQueueId, selectedCategoryId).length === 1;
  };
  const kept = [...state.selectedIds].filter(shown);
  if (kept.length < state.selectedIds.size) useDownloadsStore.setState({ selectedIds: new Set(kept) });
}

/**
 * The selection holds only rows the list shows: a filter, a search, the
 * sidebar's queue or category, or a status that takes a row out of the
 * filter, each drops the rows it hides. The selection bar's count, its
 * actions, Delete and a drag then all mean the rows in sight; a count over
 * an empty list acted on downloads nobody could see.
 */
export function keepSelectionShown(): () => void {
  const stops = [
    useDownloadsStore.subscribe(dropHiddenFromSelection),
    useQueuesStore.subscribe(dropHiddenFromSelection),
    useCategoriesStore.subscribe(dropHiddenFromSelection),
  ];
  dropHiddenFromSelection();
  return () => stops.forEach((stop) => stop());
}
