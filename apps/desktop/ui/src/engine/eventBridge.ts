import { isDesktopShell, listen } from '@/bridge/client';
import { translate } from '@/i18n/i18n';
import { intakeShowBatchDownloadDialog, intakeShowNewDownloadDialog } from '@/intake/routes';
import { showToast } from '@/kit/toast';
import { useCredentialsStore } from '@/stores/credentialsStore';
import { useDownloadsStore } from '@/stores/downloadsStore';
import { useQueuesStore } from '@/stores/queuesStore';
import { useUiStore } from '@/stores/uiStore';
import type { CredentialRequiredPayload, Download, DownloadStatus } from '@/types';
import { runQueueFinishingAction } from './finishingAction';
import {
  notifyDownloadComplete,
  notifyDownloadFailed,
  notifyQueueComplete,
  notifyQueueStarted,
  pageIsHidden,
  updateWindowBadge,
} from './notifications';

type Payload = Record<string, unknown>;

const isObject = (value: unknown): value is Payload =>
  value !== null && typeof value === 'object' && !Array.isArray(value);
const isText = (value: unknown): value is string => typeof value === 'string';
const isNumber = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);
const numberOrNull = (value: unknown): number | null => (isNumber(value) ? value : null);

const STATUSES: readonly string[] = ['pending', 'downloading', 'paused', 'completed', 'failed', 'queued', 'cancelled', 'deleted'];

/** The payload of an envelope of the expected type, else null (ignored). */
function envelopePayload(envelope: unknown, type: string): Payload | null {
  if (!isObject(envelope) || envelope.type !== type || !isObject(envelope.payload)) return null;
  return envelope.payload;
}

function shownName(record: Download | undefined): string {
  return record && record.filename ? record.filename : translate('toasts.unknownFile');
}

function onDownloadStatus(p: Payload): void {
  if (!isText(p.id) || !isText(p.status) || !STATUSES.includes(p.status)) return;
  const status = p.status as DownloadStatus;
  const error = isText(p.error) ? p.error : null;
  useDownloadsStore.getState().updateStatus(p.id, status, error);
  void updateWindowBadge();
  const record = useDownloadsStore.getState().downloads.get(p.id);
  const name = shownName(record);
  if (status === 'completed') {
    showToast('success', translate('toasts.downloadCompletedNamed', { filename: name }));
    if (record && pageIsHidden()) void notifyDownloadComplete(name);
    if (record) void runQueueFinishingAction(record.queue_id);
  } else if (status === 'failed' && error) {
    showToast('error', translate('toasts.downloadFailedNamed', { filename: name }), { description: error });
    if (pageIsHidden()) void notifyDownloadFailed(name, error);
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

function onBackendLog(entry: unknown): void {
  if (!isObject(entry)) return;
  const message = stringify(entry.message);
  const target = isText(entry.target) ? entry.target : '';
  useUiStore.getState().addConsoleLog({
    level: isText(entry.level) ? entry.level : '',
    message: target ? `[${target}] ${message}` : message,
    data: { module: entry.module ?? null, file: entry.file ?? null, line: entry.line ?? null, fields: entry.fields ?? {} },
  });
}

type Handler = (payload: unknown) => void;

/** Each engine event with the envelope type it expects and its handler. */
const ENVELOPE_HANDLERS: Array<[string, string, (p: Payload) => void]> = [
  [
    'download-progress',
    'DownloadProgress',
    (p) => {
      if (!isText(p.id) || !isNumber(p.downloaded)) return;
      useDownloadsStore
        .getState()
        .updateProgress(p.id, p.downloaded, numberOrNull(p.total), isNumber(p.speed) ? p.speed : 0, numberOrNull(p.eta));
    },
  ],
  [
    'core-error',
    'Error',
    (p) => {
      const message = stringify(p.message);
      const context = isText(p.context) && p.context !== '' ? p.context : null;
      useUiStore.getState().addConsoleLog({
        level: 'error',
        message: context ? `${message} (${context})` : message,
        ...(context ? { data: { context } } : {}),
      });
    },
  ],
  [
    'segment-progress',
    'SegmentProgress',
    (p) => {
      if (!isText(p.downloadId) || !isNumber(p.segmentIndex) || !isNumber(p.downloaded)) return;
      useDownloadsStore.getState().updateSegmentProgress(p.downloadId, p.segmentIndex, p.downloaded);
    },
  ],
  ['download-status', 'DownloadStatusChanged', onDownloadStatus],
  [
    'download-added',
    'DownloadAdded',
    (p) => {
      if (isObject(p.download) && isText(p.download.id)) useDownloadsStore.getState().addDownload(p.download as unknown as Download);
    },
  ],
  [
    'download-updated',
    'DownloadUpdated',
    (p) => {
      if (isObject(p.download) && isText(p.download.id))
        useDownloadsStore.getState().updateDownload(p.download.id, p.download as unknown as Download);
    },
  ],
  [
    'download-removed',
    'DownloadRemoved',
    (p) => {
      if (isText(p.id)) useDownloadsStore.getState().removeDownload(p.id);
    },
  ],
  [
    'queue-started',
    'QueueStarted',
    (p) => {
      const name = queueName(p);
      if (name === null) return;
      showToast('info', translate('toasts.queueStarted', { name }));
      void notifyQueueStarted(name);
    },
  ],
  [
    'queue-completed',
    'QueueCompleted',
    (p) => {
      const name = queueName(p);
      if (name === null) return;
      showToast('success', translate('toasts.queueStopped', { name }));
      if (pageIsHidden()) void notifyQueueComplete(name);
    },
  ],
  [
    'credential-required',
    'CredentialRequired',
    (p) => {
      if (!isText(p.downloadId) || !isText(p.domain)) return;
      showToast('info', translate('toasts.authRequiredFor', { domain: p.domain }), {
        description: translate('toasts.authRequiredDesc'),
      });
      useCredentialsStore.getState().setPendingRequest({
        downloadId: p.downloadId,
        domain: p.domain,
        url: isText(p.url) ? p.url : '',
        statusCode: isNumber(p.statusCode) ? p.statusCode : 0,
      } satisfies CredentialRequiredPayload);
    },
  ],
];

/** The subscriptions in the order they are made. */
function subscriptions(): Array<[string, Handler]> {
  const byEvent = new Map<string, Handler>(
    ENVELOPE_HANDLERS.map(([event, type, handle]) => [
      event,
      (envelope: unknown) => {
        const payload = envelopePayload(envelope, type);
        if (payload) handle(payload);
      },
    ]),
  );
  byEvent.set('backend-log', onBackendLog);
  byEvent.set('show-new-download-dialog', intakeShowNewDownloadDialog);
  byEvent.set('show-batch-download-dialog', intakeShowBatchDownloadDialog);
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
] as const;

/** Subscribes the page to the engine's events; returns the teardown. */
export function registerEngineEventListeners(): () => void {
  if (!isDesktopShell()) {
    console.warn('[Events] Not running in the desktop app; skipping the engine event listeners');
    return () => undefined;
  }
  let tornDown = false;
  const releases: Array<() => void> = [];
  for (const [event, handle] of subscriptions()) {
    listen<unknown>(event, (payload) => {
      if (tornDown) return;
      try {
        handle(payload);
      } catch (error) {
        console.error(`[Events] The ${event} listener failed:`, (error as Error).message);
      }
    }).then(
      (release) => {
        if (tornDown) release();
        else releases.push(release);
      },
      (error: Error) => console.error(`[Events] Failed to listen to ${event}:`, error.message),
    );
  }
  return () => {
    tornDown = true;
    for (const release of releases.splice(0)) release();
  };
}
