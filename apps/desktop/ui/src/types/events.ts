import type { Download, DownloadStatus, Uuid } from './records';

export interface DownloadProgressPayload {
  id: Uuid;
  downloaded: number;
  total: number | null;
  speed: number;
  eta: number | null;
}
export interface SegmentProgressPayload {
  downloadId: Uuid;
  segmentIndex: number;
  downloaded: number;
}
export interface DownloadStatusChangedPayload {
  id: Uuid;
  status: DownloadStatus;
  error: string | null;
}
export interface DownloadAddedPayload {
  download: Download;
}
export interface DownloadUpdatedPayload {
  download: Download;
}
export interface DownloadRemovedPayload {
  id: Uuid;
}
export interface QueueStartedPayload {
  id: Uuid;
}
export interface QueueCompletedPayload {
  id: Uuid;
}
export interface CredentialRequiredPayload {
  downloadId: Uuid;
  domain: string;
  url: string;
  statusCode: number;
}
export interface CoreErrorPayload {
  message: string;
  context: string | null;
}

export type CoreEventEnvelope =
  | { type: 'DownloadProgress'; payload: DownloadProgressPayload }
  | { type: 'SegmentProgress'; payload: SegmentProgressPayload }
  | { type: 'DownloadStatusChanged'; payload: DownloadStatusChangedPayload }
  | { type: 'DownloadAdded'; payload: DownloadAddedPayload }
  | { type: 'DownloadUpdated'; payload: DownloadUpdatedPayload }
  | { type: 'DownloadRemoved'; payload: DownloadRemovedPayload }
  | { type: 'QueueStarted'; payload: QueueStartedPayload }
  | { type: 'QueueCompleted'; payload: QueueCompletedPayload }
  | { type: 'CredentialRequired'; payload: CredentialRequiredPayload }
  | { type: 'Error'; payload: CoreErrorPayload };

export type LogLevel = 'debug' | 'info' | 'warn' | 'error';

export interface BackendLogEntry {
  level: LogLevel;
  message: string;
  target: string;
  module: string | null;
  file: string | null;
  line: number | null;
  fields: Record<string, unknown>;
}

/** The streaming description of a browser hand-over. */
export interface MediaIntakeInfo {
  /** Any value but "direct"; the new-download dialog acts on "hls" and "dash". */
  protocol: string;
  master_url: string;
  page_title?: string;
  variant_index?: number;
  referrer?: string;
}
