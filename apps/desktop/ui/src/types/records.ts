// The engine's records as the page receives them (JSON form, snake_case keys).

export type Uuid = string;

export const NIL_UUID = '00000000-0000-0000-0000-000000000000';

export const DOWNLOAD_STATUSES = [
  'pending',
  'downloading',
  'paused',
  'completed',
  'failed',
  'queued',
  'cancelled',
  'deleted',
] as const;

export type DownloadStatus = (typeof DOWNLOAD_STATUSES)[number];

export function isDownloadStatus(value: unknown): value is DownloadStatus {
  return (DOWNLOAD_STATUSES as readonly unknown[]).includes(value);
}

export interface Segment {
  index: number;
  start: number;
  /** Inclusive; the largest unsigned 64-bit value while the end is unknown. */
  end: number;
  downloaded: number;
  complete: boolean;
}

export interface Download {
  id: Uuid;
  url: string;
  final_url: string | null;
  filename: string;
  destination: string;
  size: number | null;
  downloaded: number;
  status: DownloadStatus;
  segments: Segment[];
  queue_id: Uuid;
  category_id: Uuid | null;
  color: string | null;
  error: string | null;
  speed_limit: number | null;
  created_at: string;
  completed_at: string | null;
  retry_count: number;
  cookies: string | null;
  /**
   * A stream kept without the sound it has: why ("no_ffmpeg", "join_failed",
   * "unreadable"). The engine writes the key only then.
   */
  saved_without_sound?: string | null;
  /** Page only: bytes per second from the progress events. */
  speed?: number;
  /** Page only: seconds remaining, or null. */
  eta?: number | null;
}

export interface ProbeResult {
  url: string;
  final_url: string | null;
  filename: string;
  size: number | null;
  content_type: string | null;
  resumable: boolean;
  error: string | null;
  requires_auth: boolean;
}

export type Weekday = 'mon' | 'tue' | 'wed' | 'thu' | 'fri' | 'sat' | 'sun';

export interface Schedule {
  enabled: boolean;
  start_time: string | null;
  stop_time: string | null;
  days: Weekday[];
}

/** The engine writes `runcommand`; older page data may hold `run_command`. */
export type PostAction =
  | 'none'
  | 'shutdown'
  | 'sleep'
  | 'hibernate'
  | 'notify'
  | { runcommand: string }
  | { run_command: string };

export interface Queue {
  id: Uuid;
  name: string;
  color: string;
  icon: string | null;
  max_concurrent: number;
  speed_limit: number | null;
  segment_count: number | null;
  schedule: Schedule | null;
  post_action: PostAction;
  created_at: string;
}

export interface QueueOptions {
  name?: string | null;
  color?: string | null;
  icon?: string | null;
  max_concurrent?: number | null;
  speed_limit?: number | null;
  segment_count?: number | null;
  schedule?: Schedule | null;
  post_action?: PostAction | null;
}

export interface ProxySettings {
  mode: string;
  http_proxy: string | null;
  https_proxy: string | null;
  no_proxy: string | null;
  username: string | null;
  password: string | null;
}

export interface TempStorageSettings {
  mode: 'auto' | 'appdata' | 'destination' | 'custom';
  custom_path: string | null;
}

/** The engine's sixteen keys plus the seven the page alone knows. */
export interface Settings {
  default_download_path: string;
  max_concurrent_downloads: number;
  default_segments: number;
  global_speed_limit: number | null;
  theme: 'light' | 'dark' | 'system';
  dev_mode: boolean;
  minimize_to_tray: boolean;
  start_on_boot: boolean;
  browser_integration_port: number;
  remember_last_path: boolean;
  max_retries: number;
  retry_delay_seconds: number;
  proxy?: ProxySettings;
  temp_storage: TempStorageSettings;
  language: string;
  font: string | null;
  notify_on_complete: boolean;
  notify_on_error: boolean;
  notify_sound: boolean;
  toast_show_success: boolean;
  toast_show_error: boolean;
  toast_show_info: boolean;
  auto_check_updates: boolean;
}

export interface SiteCredential {
  id: Uuid;
  domain: string;
  protocol: string;
  username: string;
  password: string;
  enabled: boolean;
  created_at: string;
  last_used_at: string | null;
  notes: string | null;
}

/** The command text of a run-command action in either object form, else null. */
export function postActionCommand(action: unknown): string | null {
  if (action === null || typeof action !== 'object') return null;
  const record = action as Record<string, unknown>;
  if (typeof record.runcommand === 'string') return record.runcommand;
  if (typeof record.run_command === 'string') return record.run_command;
  return null;
}

const UUID_SHAPE = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

export function isUuid(text: unknown): text is string {
  return typeof text === 'string' && UUID_SHAPE.test(text);
}
