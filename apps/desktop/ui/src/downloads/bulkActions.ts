import { isDesktopShell, toError } from '@/bridge/client';
import { engine } from '@/bridge/engine';
import { translate } from '@/i18n/i18n';
import { showToast } from '@/kit/toast';
import { downloadChanges, useDownloadsStore } from '@/stores/downloadsStore';
import type { Download, DownloadStatus } from '@/types';
import { moveDownloadsToQueue } from './moveDownloadsToQueue';

interface BulkRule {
  acts: readonly DownloadStatus[];
  next: DownloadStatus;
  send: (id: string) => Promise<unknown>;
  /** A refused command puts the previous status back. */
  restore: boolean;
  verb: string;
  toast: string;
  /** Rows in these statuses are acted on first, every command answered before the others go out. */
  first?: readonly DownloadStatus[];
}

export const BULK_RULES = {
  pause: {
    acts: ['downloading', 'pending', 'queued'],
    next: 'paused',
    send: (id: string) => engine.pauseDownload(id),
    restore: true,
    verb: 'pause',
    toast: 'toasts.pausedN',
    // A running row's pause frees a transfer slot, which would go to a
    // selected row still waiting for one whose pause had not gone out yet.
    first: ['pending', 'queued'],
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
 * Commands of one bulk action in flight at once. The page's commands each
 * take a thread of the shell; one at a time, a hundred pauses took as long
 * as a hundred round trips through a busy page and engine (44 s with a
 * thousand downloads running), eight at a time still 7 s.
 */
export const BULK_IN_FLIGHT = 32;

/**
 * Runs one action over the selection: every row it acts on shows its next
 * status at once, in one change of the store, and the commands go out in
 * the order of the selection, `BULK_IN_FLIGHT` at a time, those of the
 * rule's `first` rows before the rest. Only successes are counted and only
 * a count above 0 is shown; failures reach the console alone. The
 * selection stays.
 */
export async function runBulk(action: BulkAction): Promise<number> {
  const rule: BulkRule = BULK_RULES[action];
  const { selectedIds, downloads, applyChanges } = useDownloadsStore.getState();
  const targets: Download[] = [];
  for (const id of selectedIds) {
    const record = downloads.get(id);
    if (record && rule.acts.includes(record.status)) targets.push(record);
  }
  if (targets.length > 0) applyChanges(targets.map((record) => downloadChanges.status(record.id, rule.next, null)));
  let count = 0;
  if (!isDesktopShell()) count = targets.length;
  else {
    const refused: Download[] = [];
    const sendAll = async (group: Download[]): Promise<void> => {
      let next = 0;
      const sendNext = async (): Promise<void> => {
        for (let record = group[next++]; record !== undefined; record = group[next++]) {
          try {
            await rule.send(record.id);
            count += 1;
          } catch (error) {
            refused.push(record);
            console.error(`Failed to ${rule.verb} download ${record.id}:`, toError(error).message);
          }
        }
      };
      await Promise.all(Array.from({ length: Math.min(BULK_IN_FLIGHT, group.length) }, sendNext));
    };
    const first = rule.first ?? [];
    await sendAll(targets.filter((record) => first.includes(record.status)));
    await sendAll(targets.filter((record) => !first.includes(record.status)));
    if (rule.restore && refused.length > 0)
      useDownloadsStore
        .getState()
        .applyChanges(refused.map((record) => downloadChanges.status(record.id, record.status, record.error)));
  }
  if (count > 0) showToast('success', translate(rule.toast, { n: count }));
  return count;
}

export function moveSelectionToQueue(queueId: string): void {
  const ids = [...useDownloadsStore.getState().selectedIds];
  showToast('success', translate('toasts.movedToQueueN', { n: ids.length }));
  void moveDownloadsToQueue(ids, queueId);
}
