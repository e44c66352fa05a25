/** The largest k whose k × 1024 bytes per second the page still holds exactly. */
export const MAX_LIMIT_KB = Math.floor(Number.MAX_SAFE_INTEGER / 1024);

/**
 * The kilobytes per second a typed limit asks for: 0 for an empty field, the
 * leading whole number otherwise (cut to the largest exact value), null for a
 * negative or unreadable text, which changes nothing.
 */
export function parseSpeedLimitText(text: string): number | null {
  const trimmed = text.trim();
  if (trimmed === '') return 0;
  const match = /^[+-]?\d+/.exec(trimmed);
  if (!match) return null;
  const k = Number.parseInt(match[0], 10);
  if (!Number.isFinite(k) || k < 0) return null;
  return Math.min(k, MAX_LIMIT_KB);
}

/** The field's text for a stored limit: empty for none or 0. */
export function speedLimitFieldText(limit: number | null | undefined): string {
  const value = Number(limit);
  return Number.isFinite(value) && value > 0 ? String(Math.round(value / 1024)) : '';
}
