import type { Download, DownloadStatus, Queue } from '@/types';

const STARTABLE: readonly DownloadStatus[] = ['paused', 'queued', 'pending'];

function queuesWithListed(visible: readonly Download[], queues: Map<string, Queue>, statuses: readonly DownloadStatus[]) {
  const hit = new Set(visible.filter((d) => statuses.includes(d.status)).map((d) => d.queue_id));
  return [...queues.values()].filter((q) => hit.has(q.id));
}

/** Queues with a listed download that could start, in the store's order. */
export function startableQueues(visible: readonly Download[], queues: Map<string, Queue>): Queue[] {
  return queuesWithListed(visible, queues, STARTABLE);
}

/** Queues with a listed download running, in the store's order. */
export function runningQueues(visible: readonly Download[], queues: Map<string, Queue>): Queue[] {
  return queuesWithListed(visible, queues, ['downloading']);
}

export interface RemoveMenuState {
  removeSelected: boolean;
  clearCompleted: boolean;
  clearFailed: boolean;
  /** The Remove button itself. */
  any: boolean;
}

/** Which Remove items are enabled. */
export function removeMenuState(visible: readonly Download[], selectedCount: number): RemoveMenuState {
  const removeSelected = selectedCount > 0;
  const clearCompleted = visible.some((d) => d.status === 'completed');
  const clearFailed = visible.some((d) => d.status === 'failed');
  return { removeSelected, clearCompleted, clearFailed, any: removeSelected || clearCompleted || clearFailed };
}

/** The dot beside a queue item: its colour, grey when it has none. */
export function queueDotColor(queue: Pick<Queue, 'color'>): string {
  return queue.color ? queue.color : '#9ca3af';
}
