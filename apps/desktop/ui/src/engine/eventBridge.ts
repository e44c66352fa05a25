import { isDesktopShell, listen } from '@/bridge/client';
import { engineErrorText } from '@/bridge/engineErrorText';
import { PAGE_EVENTS } from '@/bridge/contract';
import { promptHost } from '@/credentials/credentialMatch';
import { translate } from '@/i18n/i18n';
import { handOverWithdrawn } from '@/intake/handOvers';
import { intakeShowBatchDownloadDialog, intakeShowNewDownloadDialog } from '@/intake/routes';
import { showToast } from '@/kit/toast';
import { useCredentialsStore } from '@/stores/credentialsStore';
import { requestScheduleReload } from '@/queues/scheduleReload';
import { downloadChanges, useDownloadsStore, type DownloadsDraft } from '@/stores/downloadsStore';
import { savedWithoutSoundText } from '@/downloads/soundNotice';
import { useQueuesStore } from '@/stores/queuesStore';
import { useUiStore } from '@/stores/uiStore';
import { isDownloadStatus, type CredentialRequiredPayload, type Download } from '@/types';
import { releaseAllHeld } from '@/stores/awaitingEngine';
import { fetchEngineDownloads, reconcileWithEngine } from './engineDownloads';
import { addMissingEngineQueues } from './engineQueues';
import { finishedAnnouncer, type FinishedAnnouncer } from './finishedAnnouncer';
import { queueHasFinished, runQueueFinishingAction } from './finishingAction';
import { notifyQueueComplete, notifyQueueStarted, pageIsHidden, updateWindowBadge } from './notifications';
import { ownName } from '@/lib/bidi';

type Payload = Record<string, unknown>;

const isObject = (value: unknown): value is Payload =>
  value !== null && typeof value === 'object' && !Array.isArray(value);
const isText = (value: unknown): value is string => typeof value === 'string';
const isNumber = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);
const numberOrNull = (value: unknown): number | null => (isNumber(value) ? value : null);

/** How long engine events gather before the stores take them in one change. */
export const EVENT_BATCH_MS = 100;

/** What handling one event may touch: the downloads' working copy and what runs after it is stored. */
interface Batch {
  draft: DownloadsDraft;
  after: Array<() => void>;
  announcer: FinishedAnnouncer;
  statusChanged: boolean;
}

/** The payload of an envelope of the expected type, else null (ignored). */
function envelopePayload(envelope: unknown, type: string): Payload | null {
  if (!isObject(envelope) || envelope.type !== type || !isObject(envelope.payload)) return null;
  return envelope.payload;
}

function shownName(record: Download | undefined): string {
  return record && record.filename ? record.filename : translate('toasts.unknownFile');
}

function onDownloadStatus(p: Payload, batch: Batch): void {
  if (!isText(p.id) || !isDownloadStatus(p.status)) return;
  const { id, status } = p;
  const error = isText(p.error) ? p.error : null;
  downloadChanges.status(id, status, error)(batch.draft);
  batch.statusChanged = true;
  const record = batch.draft.get(id);
  const name = shownName(record);
  const hidden = pageIsHidden();
  if (status === 'completed') {
    // Named once the whole batch is in: a record the engine sent with the
    // completion names the file placed (the MP4, not the joined stream).
    batch.after.push(() => {
      const finished = useDownloadsStore.getState().downloads.get(id) ?? record;
      batch.announcer.completed(shownName(finished), hidden && finished !== undefined, savedWithoutSoundText(finished));
    });
    // Judged on the batch as it stands at this event, so that only the event
    // that finishes the queue runs its action.
    if (record && queueHasFinished(record.queue_id, batch.draft.values()))
      batch.after.push(() => void runQueueFinishingAction(record.queue_id));
  } else if (status === 'failed' && error) {
    batch.after.push(() => batch.announcer.failed(name, engineErrorText(error), hidden));
  }
}

function queueName(p: Payload): string | null {
  if (!isText(p.id)) return null;
  return useQueuesStore.getState().queues.get(p.id)?.name ?? null;
}

function stringify(value: unknown): string {
  if (isText(value)) return value;
  try {
    return JSON.stringify(value) ?? String(value);
  } catch {
    return String(value);
  }
}

function onBackendLog(entry: unknown, { after }: Batch): void {
  if (!isObject(entry)) return;
  const message = stringify(entry.message);
  const target = isText(entry.target) ? entry.target : '';
  const line = {
    level: isText(entry.level) ? entry.level : '',
    message: target ? `[${target}] ${message}` : message,
    data: { module: entry.module ?? null, file: entry.file ?? null, line: entry.line ?? null, fields: entry.fields ?? {} },
  };
  after.push(() => useUiStore.getState().addConsoleLog(line));
}

type Handler = (payload: unknown, batch: Batch) => void;

/** Each engine event with the envelope type it expects and its handler. */
const ENVELOPE_HANDLERS: Array<[string, string, (p: Payload, batch: Batch) => void]> = [
  [
    'download-progress',
    'DownloadProgress',
    (p, { draft }) => {
      if (!isText(p.id) || !isNumber(p.downloaded)) return;
      downloadChanges.progress(p.id, p.downloaded, numberOrNull(p.total), isNumber(p.speed) ? p.speed : 0, numberOrNull(p.eta))(draft);
    },
  ],
  [
    'core-error',
    'Error',
    (p, { after }) => {
      const message = stringify(p.message);
      const context = isText(p.context) && p.context !== '' ? p.context : null;
      after.push(() =>
        useUiStore.getState().addConsoleLog({
          level: 'error',
          message: context ? `${message} (${context})` : message,
          ...(context ? { data: { context } } : {}),
        }),
      );
    },
  ],
  [
    'segment-progress',
    'SegmentProgress',
    (p, { draft }) => {
      if (!isText(p.downloadId) || !isNumber(p.segmentIndex) || !isNumber(p.downloaded)) return;
      downloadChanges.segment(p.downloadId, p.segmentIndex, p.downloaded)(draft);
    },
  ],
  ['download-status', 'DownloadStatusChanged', onDownloadStatus],
  [
    'download-added',
    'DownloadAdded',
    (p, { draft }) => {
      if (isObject(p.download) && isText(p.download.id)) downloadChanges.add(p.download as unknown as Download)(draft);
    },
  ],
  [
    'download-updated',
    'DownloadUpdated',
    (p, { draft }) => {
      if (isObject(p.download) && isText(p.download.id))
        downloadChanges.update(p.download.id, p.download as unknown as Download)(draft);
    },
  ],
  [
    'download-removed',
    'DownloadRemoved',
    (p, { draft }) => {
      if (isText(p.id)) downloadChanges.remove(p.id)(draft);
    },
  ],
  [
    'queue-started',
    'QueueStarted',
    (p, { after }) => {
      after.push(requestScheduleReload);
      const name = queueName(p);
      if (name === null) return;
      after.push(() => {
        showToast('info', translate('toasts.queueStarted', { name: ownName(name) }));
        void notifyQueueStarted(name);
      });
    },
  ],
  [
    'queue-completed',
    'QueueCompleted',
    (p, { after }) => {
      after.push(requestScheduleReload);
      const name = queueName(p);
      if (name === null) return;
      const hidden = pageIsHidden();
      after.push(() => {
        showToast('success', translate('toasts.queueStopped', { name: ownName(name) }));
        if (hidden) void notifyQueueComplete(name);
      });
    },
  ],
  [
    'credential-required',
    'CredentialRequired',
    (p, { after }) => {
      if (!isText(p.downloadId) || !isText(p.domain)) return;
      const request = {
        downloadId: p.downloadId,
        domain: p.domain,
        url: isText(p.url) ? p.url : '',
        statusCode: isNumber(p.statusCode) ? p.statusCode : 0,
      } satisfies CredentialRequiredPayload;
      after.push(() => {
        showToast('info', translate('toasts.authRequiredFor', { domain: promptHost(request) }), {
          description: translate('toasts.authRequiredDesc'),
        });
        useCredentialsStore.getState().askForLogin(request);
      });
    },
  ],
];

/** The subscriptions in the order they are made. */
function subscriptions(): Array<[string, Handler]> {
  const byEvent = new Map<string, Handler>(
    ENVELOPE_HANDLERS.map(([event, type, handle]) => [
      event,
      (envelope: unknown, batch: Batch) => {
        const payload = envelopePayload(envelope, type);
        if (payload) handle(payload, batch);
      },
    ]),
  );
  byEvent.set('backend-log', onBackendLog);
  byEvent.set('show-new-download-dialog', (payload, { after }) => after.push(() => intakeShowNewDownloadDialog(payload)));
  byEvent.set('show-batch-download-dialog', (payload, { after }) => after.push(() => intakeShowBatchDownloadDialog(payload)));
  // Never batched: the listener itself asks the engine for its list.
  byEvent.set(PAGE_EVENTS.eventsLagged, () => undefined);
  byEvent.set('hand-over-settled', (payload, { after }) => after.push(() => handOverWithdrawn(payload)));

  return LISTEN_ORDER.map((event) => [event, byEvent.get(event)!]);
}

export const LISTEN_ORDER = [
  'download-progress',
  'core-error',
  'backend-log',
  'segment-progress',
  'download-status',
  'download-added',
  'download-updated',
  'download-removed',
  'queue-started',
  'queue-completed',
  'credential-required',
  'show-new-download-dialog',
  'show-batch-download-dialog',
  'events-lagged',
  'hand-over-settled',
] as const;

/** Events that act at once: the queue ones (the finishing action reads statuses) and the intake's dialogs. */
const AT_ONCE = new Set<string>([
  'queue-started',
  'queue-completed',
  'show-new-download-dialog',
  'show-batch-download-dialog',
  'hand-over-settled',
]);

/** The download an event is about, for the start-up comparison with the engine. */
function downloadIdOf(envelope: unknown): string | null {
  if (!isObject(envelope) || !isObject(envelope.payload)) return null;
  const p = envelope.payload;
  if (isText(p.id)) return p.id;
  if (isText(p.downloadId)) return p.downloadId;
  if (isObject(p.download) && isText(p.download.id)) return p.download.id;
  return null;
}

type Pending = [string, Handler, unknown];

/** Events that only move figures: a batch of these alone need not reach the page's storage at once. */
const PROGRESS_EVENTS = new Set<string>(['download-progress', 'segment-progress']);

/**
 * Batches of progress alone come at most this often: each one draws the
 * list and the sidebar again, and with a thousand running downloads ten a
 * second left keys and clicks waiting. Any other event brings its batch
 * within `EVENT_BATCH_MS` as before.
 */
export const PROGRESS_BATCH_MS = 500;

/**
 * Gathers events and hands them to the stores every `EVENT_BATCH_MS`, in
 * arrival order: one write of the download list and one render per batch
 * instead of one per event. A timer, not animation frames: those stop while
 * the window is hidden in the tray.
 */
class EventBatcher {
  private pending: Pending[] = [];
  private timer: ReturnType<typeof setTimeout> | null = null;
  readonly announcer = finishedAnnouncer();

  private due = 0;
  private lastProgressOnly = Number.NEGATIVE_INFINITY;

  add(item: Pending): void {
    this.pending.push(item);
    if (AT_ONCE.has(item[0])) return this.flush();
    const now = Date.now();
    const wait = PROGRESS_EVENTS.has(item[0])
      ? Math.max(EVENT_BATCH_MS, this.lastProgressOnly + PROGRESS_BATCH_MS - now)
      : EVENT_BATCH_MS;
    if (this.timer !== null && this.due <= now + wait) return;
    if (this.timer !== null) clearTimeout(this.timer);
    this.due = now + wait;
    this.timer = setTimeout(() => this.flush(), wait);
  }

  flush(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    const items = this.pending.splice(0);
    if (items.length === 0) return;
    const after: Array<() => void> = [];
    let statusChanged = false;
    const progressOnly = items.every(([event]) => PROGRESS_EVENTS.has(event));
    if (progressOnly) this.lastProgressOnly = Date.now();
    useDownloadsStore.getState().applyChanges([
      (draft) => {
        for (const [event, handle, payload] of items) {
          const batch: Batch = { draft, after, announcer: this.announcer, statusChanged: false };
          try {
            handle(payload, batch);
          } catch (error) {
            console.error(`[Events] The ${event} listener failed:`, (error as Error).message);
          }
          statusChanged ||= batch.statusChanged;
        }
      },
    ], { progressOnly });
    if (statusChanged) void updateWindowBadge();
    for (const run of after) {
      try {
        run();
      } catch (error) {
        console.error('[Events] Handling an event failed:', (error as Error).message);
      }
    }
  }

  stop(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.pending = [];
    this.announcer.stop();
  }
}

/** Subscribes the page to the engine's events; returns the teardown. */
export function registerEngineEventListeners(): () => void {
  if (!isDesktopShell()) {
    console.warn('[Events] Not running in the desktop app; skipping the engine event listeners');
    return () => undefined;
  }
  let tornDown = false;
  const releases: Array<() => void> = [];
  const batcher = new EventBatcher();
  // Downloads with an event since the engine was asked for its list: their event is newer.
  let sinceRequest: Set<string> | null = null;
  const syncWithEngine = async (): Promise<void> => {
    sinceRequest = new Set();
    const answer = await fetchEngineDownloads();
    const newer = sinceRequest;
    sinceRequest = null;
    // Without the engine's word a stored "Downloading" stays the Paused it shows.
    if (answer === null) releaseAllHeld();
    if (tornDown || answer === null) return;
    batcher.add(['get-downloads', (_payload, { draft }) => reconcileWithEngine(draft, answer, newer), null]);
    batcher.flush();
  };
  // A lag the host reports while a reading runs is covered by one more reading after it, not one each.
  let syncing: Promise<void> | null = null;
  let syncAgain = false;
  const requestSync = (): void => {
    if (syncing) {
      syncAgain = true;
      return;
    }
    syncing = (async () => {
      do {
        syncAgain = false;
        await syncWithEngine();
      } while (syncAgain && !tornDown);
      syncing = null;
    })();
  };
  // Set once every listener is in place and the first reading asked for.
  let listening = false;
  const subscribed = subscriptions().map(([event, handle]) =>
    listen<unknown>(event, (payload) => {
      if (tornDown) return;
      // The host lost engine events on their way here, status changes among them: the engine's list is read again.
      if (event === PAGE_EVENTS.eventsLagged) {
        if (listening) requestSync();
        return;
      }
      const id = sinceRequest ? downloadIdOf(payload) : null;
      if (id !== null) sinceRequest?.add(id);
      batcher.add([event, handle, payload]);
    }).then(
      (release) => {
        if (tornDown) release();
        else releases.push(release);
      },
      (error: Error) => console.error(`[Events] Failed to listen to ${event}:`, error.message),
    ),
  );
  // Listening first, then asking: nothing can fall between the answer and the events.
  void Promise.all(subscribed).then(() => {
    if (tornDown) return;
    listening = true;
    void addMissingEngineQueues();
    requestSync();
  });
  return () => {
    tornDown = true;
    batcher.stop();
    for (const release of releases.splice(0)) release();
  };
}
