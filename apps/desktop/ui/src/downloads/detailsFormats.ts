// Texts the details dialog writes in its own way (not the shared formatting),
// with the language's decimals and unit letters.
import { durationText, formatKilobytesPerSecond, formatSpeedIn } from '@/lib/format';

export function detailSpeed(bytesPerSecond: number, lng?: string): string {
  const v = Number.isFinite(bytesPerSecond) && bytesPerSecond > 0 ? bytesPerSecond : 0;
  if (v < 1024) return formatSpeedIn(Math.round(v), 0, 0, lng);
  if (v < 1024 * 1024) return formatSpeedIn(v, 1, 1, lng);
  return formatSpeedIn(v, 2, 2, lng);
}

/** Null means not known yet: the caller shows its "calculating" text. */
export function detailRemaining(seconds: number | null, lng?: string): string | null {
  if (seconds === null || !Number.isFinite(seconds)) return null;
  const s = Math.max(0, seconds);
  // Rounded once, before it is split, so that a rounded 60 s carries into the
  // minute ("37m 0s", not "36m 60s") and 60 min into the hour.
  return durationText(Math.round(s), lng);
}

/** A limit in KB/s; null for 0, which the caller shows as "No limit". */
export function detailLimit(kb: number, lng?: string): string | null {
  if (!kb) return null;
  if (kb < 1024) return formatKilobytesPerSecond(kb, lng);
  return formatSpeedIn(kb * 1024, 2, 1, lng);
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
