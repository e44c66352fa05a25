import type { DetectedMedia, DownloadStatus, StatusResponse } from "./protocol";

// What the popup shows, sent by the background on every change.
export interface DownloadView {
  id: string;
  filename: string;
  status: DownloadStatus;
  downloaded: number;
  total?: number;
  speed?: number; // bytes per second
  eta?: number; // seconds
  error?: string;
}

export interface PopupState {
  status?: StatusResponse; // absent: the program is not running, or refuses us
  refusal?: string; // the program's text when it refuses this extension
  silent?: true; // the program took the connection and never answered
  port: number;
  catchDownloads: boolean;
  detectStreams: boolean;
  streams: DetectedMedia[];
  downloads: DownloadView[];
}

export type PopupRequest =
  | { type: "media-download"; tabId: number; mediaId: string; variantIndex: number }
  | { type: "control"; id: string; action: "pause" | "resume" | "cancel" }
  | { type: "refresh" };

export const popupPortName = "popup";
