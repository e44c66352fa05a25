// The records the program's loopback API reads and answers
// (docs/browser-api.md). Optional members are left out, never sent as null.

export interface ApiResponse {
  success: boolean;
  error: string | null;
}

export interface StatusResponse {
  connected: boolean;
  version: string;
  active_downloads: number;
  queues: number;
  api: number;
  features: string[];
}

export type DownloadStatus =
  | "pending"
  | "downloading"
  | "paused"
  | "completed"
  | "failed"
  | "queued"
  | "cancelled"
  | "deleted";

// The members of a download record the popup shows.
export interface DownloadRecord {
  id: string;
  filename: string;
  size: number | null;
  downloaded: number;
  status: DownloadStatus;
  error: string | null;
  created_at: string;
}

export interface ShowDialogRequest {
  url: string;
  referrer?: string;
  filename?: string;
  cookies?: string;
}

export interface ShowBatchDialogRequest {
  urls: string[];
  referrer?: string;
  // Each link's Cookie header, in the order of `urls` (null: none).
  cookies?: (string | null)[];
}

export type MediaProtocol = "direct" | "hls" | "dash";

export interface MediaVariant {
  url: string;
  label: string;
  width?: number;
  height?: number;
  bandwidth?: number;
  codecs?: string;
  audio_only?: boolean;
  estimated_size?: number;
  // The extension's own mark, never sent: the program refuses this variant
  // (a DASH segment timeline), so the popup offers no download of it.
  timeline?: true;
}

export interface DetectedMedia {
  id: string;
  page_url: string;
  page_title?: string;
  master_url: string;
  protocol: MediaProtocol;
  variants: MediaVariant[];
  mime_type?: string;
  filename?: string;
  duration?: number;
  thumbnail?: string;
  cookies?: string;
  referrer?: string;
}

export interface MediaDownloadRequest {
  media: DetectedMedia;
  variant_index?: number;
  output_filename?: string;
}

export type WsEvent =
  | { type: "progress"; id: string; downloaded: number; total?: number; speed: number; eta?: number }
  | { type: "status_changed"; id: string; status: DownloadStatus; message?: string }
  | { type: "download_added"; id: string; total?: number; status: DownloadStatus; message?: string }
  | { type: "error"; message: string }
  | { type: "hand_over"; id: string; outcome: string };

export const activeStatuses: ReadonlySet<DownloadStatus> = new Set([
  "pending",
  "downloading",
  "paused",
  "queued",
]);
