import { isDesktopShell, toError } from '@/bridge/client';
import { engine } from '@/bridge/engine';
import { translate } from '@/i18n/i18n';
import { showToast } from '@/kit/toast';
import { useDownloadsStore } from '@/stores/downloadsStore';
import type { DownloadStatus } from '@/types';
import { moveDownloadsToQueue } from './moveDownloadsToQueue';

interface BulkRule {
  acts: readonly DownloadStatus[];
  next: DownloadStatus;
  send: (id: string) => Promise<unknown>;
  /** A refused command puts the previous status back. */
  restore: boolean;
  verb: string;
  toast: string;
}

export const BULK_RULES = {
  pause: {
    acts: ['downloading', 'pending', 'queued'],
    next: 'paused',
    send: (id: string) => engine.pauseDownload(id),
    restore: true,
    verb: 'pause',
    toast: 'toasts.pausedN',
  },
  resume: {
    acts: ['paused', 'failed'],
    next: 'downloading',
    send: (id: string) => engine.resumeDownload(id),
    restore: true,
    verb: 'resume',
    toast: 'toasts.resumedN',
  },
  stop: {
    acts: ['downloading', 'paused'],
    next: 'cancelled',
    send: (id: string) => engine.cancelDownload(id),
    restore: false,
    verb: 'stop',
    toast: 'toasts.stoppedN',
  },
} satisfies Record<string, BulkRule>;

export type BulkAction = keyof typeof BULK_RULES;

/**
 * Runs one action over the selection in the order it was made, each command
 * awaited. Only successes are counted and only a count above 0 is shown;
 * failures reach the console alone. The selection stays.
 */
export async function runBulk(action: BulkAction): Promise<number> {
  const rule: BulkRule = BULK_RULES[action];
  const inShell = isDesktopShell();
  let count = 0;
  for (const id of [...useDownloadsStore.getState().selectedIds]) {
    const record = useDownloadsStore.getState().downloads.get(id);
    if (!record || !rule.acts.includes(record.status)) continue;
    const before = record.status;
    useDownloadsStore.getState().updateStatus(id, rule.next, null);
    if (!inShell) {
      count += 1;
      continue;
    }
    try {
      await rule.send(id);
      count += 1;
    } catch (error) {
      if (rule.restore) useDownloadsStore.getState().updateStatus(id, before, record.error);
      console.error(`Failed to ${rule.verb} download ${id}:`, toError(error).message);
    }
  }
  if (count > 0) showToast('success', translate(rule.toast, { n: count }));
  return count;
}

export function moveSelectionToQueue(queueId: string): void {
  const ids = [...useDownloadsStore.getState().selectedIds];
  showToast('success', translate('toasts.movedToQueueN', { n: ids.length }));
  void moveDownloadsToQueue(ids, queueId);
}
