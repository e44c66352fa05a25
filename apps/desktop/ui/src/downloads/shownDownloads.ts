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
