import { translate } from '@/i18n/i18n';
import { dismissToast, showToast, TOAST_DURATION_MS } from '@/kit/toast';
import { BURST_SHOWN, BURST_WINDOW_MS, BurstCoalescer, type BurstSink } from './burstCoalescer';
import { notifyDownloadComplete, notifyDownloadFailed, notifyDownloadsComplete, notifyDownloadsFailed } from './notifications';
import { ownName } from '@/lib/bidi';
import { shortenMiddle } from '@/lib/fileNames';

interface Finished {
  name: string;
  error: string | null;
  /** What a completed download lacks ("Saved without sound: …"), told under its name. */
  notice?: string | null;
}

/** A toast's line holds about this many characters of a name beside its words. */
const TOAST_NAME_CHARACTERS = 40;

/** A long name shortened in its middle, so the toast still says it is an .exe. */
const toastName = (name: string) => ownName(shortenMiddle(name, TOAST_NAME_CHARACTERS));

interface Kind {
  toastKind: 'success' | 'error';
  /** The one toast that counts a burst. */
  countId: string;
  named(item: Finished): [string, { description?: string }];
  counted: string;
  notifyOne(item: Finished): Promise<void>;
  notifyMany(count: number): Promise<void>;
}

const COMPLETED: Kind = {
  toastKind: 'success',
  countId: 'downloads-completed-count',
  named: ({ name, notice }) => [
    translate('toasts.downloadCompletedNamed', { filename: toastName(name) }),
    notice ? { description: notice } : {},
  ],
  counted: 'toasts.downloadsCompletedCount',
  notifyOne: ({ name }) => notifyDownloadComplete(name),
  notifyMany: notifyDownloadsComplete,
};

const FAILED: Kind = {
  toastKind: 'error',
  countId: 'downloads-failed-count',
  named: ({ name, error }) => [translate('toasts.downloadFailedNamed', { filename: toastName(name) }), { description: error ?? undefined }],
  counted: 'toasts.downloadsFailedCount',
  notifyOne: ({ name, error }) => notifyDownloadFailed(name, error),
  notifyMany: notifyDownloadsFailed,
};

/**
 * Toasts: the newest single toast of the burst turns into the count, which is
 * then updated in place; the others go. Never more than three are on screen,
 * even while the ones that go are still fading out.
 */
function toastSink(kind: Kind): BurstSink<Finished> {
  let shown: Array<string | number> = [];
  let countId: string | number = kind.countId;
  return {
    one: (item) => {
      const [title, options] = kind.named(item);
      const id = showToast(kind.toastKind, title, options);
      if (id !== undefined) shown = [...shown.slice(1 - BURST_SHOWN), id];
    },
    many: (count, first) => {
      if (first) {
        countId = shown.pop() ?? kind.countId;
        for (const id of shown.splice(0)) dismissToast(id);
      }
      showToast(kind.toastKind, translate(kind.counted, { n: count }), { id: countId, description: undefined });
    },
  };
}

/** Notifications cannot be changed once sent: the count goes out when the burst has calmed. */
function notificationSink(kind: Kind): BurstSink<Finished> & { stop(): void } {
  let timer: ReturnType<typeof setTimeout> | null = null;
  return {
    one: (item) => void kind.notifyOne(item),
    many: (count) => {
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(() => {
        timer = null;
        void kind.notifyMany(count);
      }, BURST_WINDOW_MS);
    },
    stop: () => {
      if (timer !== null) clearTimeout(timer);
      timer = null;
    },
  };
}

/** Announces finished downloads as toasts and, while the page is hidden, as notifications. */
export function finishedAnnouncer() {
  const sinks = [COMPLETED, FAILED].map((kind) => {
    const notices = notificationSink(kind);
    // Toasts count over their own lifetime when it is the longer: a fourth
    // named toast must not join three still on screen.
    const toasts = new BurstCoalescer(toastSink(kind), Math.max(BURST_WINDOW_MS, TOAST_DURATION_MS));
    return { toasts, notices, notified: new BurstCoalescer(notices) };
  });
  const [completed, failed] = sinks;
  return {
    completed(name: string, notify: boolean, notice: string | null = null): void {
      completed.toasts.add({ name, error: null, notice });
      if (notify) completed.notified.add({ name, error: null });
    },
    failed(name: string, error: string, notify: boolean): void {
      failed.toasts.add({ name, error });
      if (notify) failed.notified.add({ name, error });
    },
    stop(): void {
      for (const sink of sinks) sink.notices.stop();
    },
  };
}

export type FinishedAnnouncer = ReturnType<typeof finishedAnnouncer>;
