// Texts the details dialog writes in its own way (not the shared formatting).

export function detailSpeed(bytesPerSecond: number): string {
  const v = Number.isFinite(bytesPerSecond) && bytesPerSecond > 0 ? bytesPerSecond : 0;
  if (v < 1024) return `${Math.round(v)} B/s`;
  if (v < 1024 * 1024) return `${(v / 1024).toFixed(1)} KB/s`;
  return `${(v / 1024 / 1024).toFixed(2)} MB/s`;
}

/** Null means not known yet: the caller shows its "calculating" text. */
export function detailRemaining(seconds: number | null): string | null {
  if (seconds === null || !Number.isFinite(seconds)) return null;
  const s = Math.max(0, seconds);
  // Rounded once, before it is split, so that a rounded 60 s carries into the
  // minute ("37m 0s", not "36m 60s") and 60 min into the hour.
  const whole = Math.round(s);
  if (whole < 60) return `${whole}s`;
  if (whole < 3600) return `${Math.floor(whole / 60)}m ${whole % 60}s`;
  const minutes = Math.floor(whole / 60);
  return `${Math.floor(minutes / 60)}h ${minutes % 60}m`;
}

/** A limit in KB/s; null for 0, which the caller shows as "No limit". */
export function detailLimit(kb: number): string | null {
  if (!kb) return null;
  if (kb < 1024) return `${kb} KB/s`;
  return `${(kb / 1024).toFixed(1)} MB/s`;
}

/**
 * Local date and time in the page's language, in the Latin digits every other
 * figure of the page is written in; null when missing or unreadable.
 */
export function detailDate(text: string | null | undefined, locale: string): string | null {
  if (!text) return null;
  const date = new Date(text);
  if (Number.isNaN(date.getTime())) return null;
  return date.toLocaleString(`${locale}-u-nu-latn`);
}
