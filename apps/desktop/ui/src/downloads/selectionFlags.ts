import type { Download } from '@/types';

export interface SelectionFlags {
  downloading: boolean;
  paused: boolean;
  failed: boolean;
  waiting: boolean;
  canPause: boolean;
  canResume: boolean;
  canStop: boolean;
  canRetry: boolean;
  /** Some bulk action applies: the separator before them shows. */
  any: boolean;
}

/** Which bulk buttons a selection shows; ids without a record are left out. */
export function selectionFlags(selected: Iterable<string>, downloads: Map<string, Download>): SelectionFlags {
  const statuses = new Set<string>();
  for (const id of selected) {
    const record = downloads.get(id);
    if (record) statuses.add(record.status);
  }
  const downloading = statuses.has('downloading');
  const paused = statuses.has('paused');
  const failed = statuses.has('failed');
  const waiting = statuses.has('pending') || statuses.has('queued');
  const canPause = downloading || waiting;
  const canResume = paused || failed;
  return {
    downloading,
    paused,
    failed,
    waiting,
    canPause,
    canResume,
    canStop: downloading || paused,
    canRetry: failed,
    any: canPause || canResume || downloading || paused || failed,
  };
}
