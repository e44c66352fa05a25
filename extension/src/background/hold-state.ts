// What a held download's state, as the browser reports it, means for the
// hand-over. The two browsers report the extension's own pause differently:
//
// - Chromium keeps a paused download "in_progress" with `paused: true`. Its
//   "interrupted" is an end: `USER_CANCELED` is a cancel in its list
//   (chrome://downloads) or a `downloads.cancel`, reported of a held
//   download as still `paused: true` but `canResume: false`; any other
//   error is a failure.
// - Firefox reports its pause as "interrupted" with the error
//   `USER_CANCELED`, `paused: true` once it kept part of the file, and
//   `paused: false`, `canResume: false` before any byte was kept or from a
//   server without ranges: either way the hold.
//
// Only Firefox names a cookie store on its downloads, so the item itself
// says which browser reported it.
//
// Either browser completes a download whose bytes were in before its pause
// took, and may report it complete and still paused: the browser's finished
// file.

export type HoldState = "held" | "running" | "complete" | "cancelled" | "failed";

export interface ReportedState {
  state?: string;
  paused?: boolean;
  error?: string;
  cookieStoreId?: string;
}

export function holdState(item: ReportedState): HoldState {
  if (item.state === "complete") return "complete";
  if (item.state === "in_progress") return item.paused ? "held" : "running";
  if (item.state !== "interrupted") return "failed";
  const firefox = item.cookieStoreId !== undefined;
  if (item.error === "USER_CANCELED") return firefox ? "held" : "cancelled";
  return "failed";
}
