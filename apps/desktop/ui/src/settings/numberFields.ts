// Typed numbers of the settings dialog. A field takes the leading whole number
// of the text; empty, unreadable and negative texts take the field's fallback,
// and the result is bounded to what the engine's field holds: a value outside
// it would make the engine refuse every later write of the whole record.

export const U16_MAX = 65_535;
export const U32_MAX = 4_294_967_295;
/** The largest KB/s whose bytes per second (× 1024) stay exact numbers. */
export const SPEED_LIMIT_MAX_KBPS = Math.floor(Number.MAX_SAFE_INTEGER / 1024);

export interface NumberRule {
  /** Taken for empty, unreadable or negative text, and for 0 where `zeroFallsBack`. */
  fallback: number;
  zeroFallsBack: boolean;
  max: number;
  /** Stepper bounds only; typed values are not held to them. */
  stepMin: number;
  stepMax: number;
}

export type NumberFieldKey =
  | 'max_concurrent_downloads'
  | 'default_segments'
  | 'max_retries'
  | 'retry_delay_seconds'
  | 'browser_integration_port'
  | 'console_limit';

export const NUMBER_RULES: Record<NumberFieldKey, NumberRule> = {
  max_concurrent_downloads: { fallback: 1, zeroFallsBack: true, max: U32_MAX, stepMin: 1, stepMax: 10 },
  default_segments: { fallback: 1, zeroFallsBack: true, max: U32_MAX, stepMin: 1, stepMax: 16 },
  max_retries: { fallback: 0, zeroFallsBack: false, max: U32_MAX, stepMin: 0, stepMax: 20 },
  retry_delay_seconds: { fallback: 30, zeroFallsBack: true, max: U32_MAX, stepMin: 1, stepMax: 300 },
  browser_integration_port: { fallback: 7899, zeroFallsBack: true, max: U16_MAX, stepMin: 1024, stepMax: 65535 },
  console_limit: { fallback: 100, zeroFallsBack: true, max: U32_MAX, stepMin: 10, stepMax: 1000 },
};

/** The leading whole decimal number of a text ("12abc" → 12, "1e9" → 1), or null. */
export function leadingWholeNumber(text: string): number | null {
  const match = /^\s*([+-]?\d+)/.exec(text);
  if (!match) return null;
  const value = Number.parseInt(match[1], 10);
  return Number.isFinite(value) ? value : null;
}

export function readNumberField(text: string, rule: NumberRule): number {
  const value = leadingWholeNumber(text);
  if (value === null || value < 0 || (value === 0 && rule.zeroFallsBack)) return rule.fallback;
  return Math.min(value, rule.max);
}

/** KB/s as typed → the stored bytes per second, null for no limit. */
export function readSpeedLimit(text: string): number | null {
  const value = leadingWholeNumber(text);
  if (value === null || value <= 0) return null;
  return Math.min(value, SPEED_LIMIT_MAX_KBPS) * 1024;
}

/** The stored bytes per second as the field's KB/s (0 for none). */
export function speedLimitKbps(bytesPerSecond: number | null | undefined): number {
  return bytesPerSecond ? Math.round(bytesPerSecond / 1024) : 0;
}
