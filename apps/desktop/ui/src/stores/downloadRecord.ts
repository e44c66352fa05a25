import { isDownloadStatus, type Download } from '@/types';

const isText = (value: unknown): value is string => typeof value === 'string';

/**
 * Whether a value read from outside (local storage, an engine answer) has the
 * fields every view and sort reads without a guard. Anything else stays out
 * of the store: one broken record must not take the list down with it.
 */
export function isDownloadRecord(value: unknown): value is Download {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return false;
  const r = value as Record<string, unknown>;
  return isText(r.id) && r.id !== '' && isText(r.url) && isText(r.filename) && isDownloadStatus(r.status);
}

/** The stored pairs whose record can be shown; says once how many were dropped. */
export function readableDownloads(pairs: Array<[string, unknown]>): Array<[string, Download]> {
  const kept = pairs.filter((pair): pair is [string, Download] => isDownloadRecord(pair[1]));
  const dropped = pairs.length - kept.length;
  if (dropped > 0) console.warn(`[Downloads] Dropped ${dropped} stored download record(s) that could not be read`);
  return kept;
}
