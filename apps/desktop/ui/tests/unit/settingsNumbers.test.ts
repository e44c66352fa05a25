import { describe, expect, it } from 'vitest';
import { i18n } from '@/i18n/i18n';
import { speedLimitCurrent } from '@/settings/DownloadsTab';
import { NUMBER_RULES, readNumberField, readSpeedLimit, speedLimitKbps, type NumberFieldKey } from '@/settings/numberFields';

const t = i18n.t.bind(i18n) as (key: string, values?: Record<string, unknown>) => string;

// Typed text → stored value, per field. Negative counts as unreadable; every
// value is bounded to what the engine's field holds.
const TYPED: Array<[string, Record<NumberFieldKey, number>]> = [
  ['', { max_concurrent_downloads: 1, default_segments: 1, max_retries: 0, retry_delay_seconds: 30, browser_integration_port: 7899, console_limit: 100 }],
  ['abc', { max_concurrent_downloads: 1, default_segments: 1, max_retries: 0, retry_delay_seconds: 30, browser_integration_port: 7899, console_limit: 100 }],
  ['12abc', { max_concurrent_downloads: 12, default_segments: 12, max_retries: 12, retry_delay_seconds: 12, browser_integration_port: 12, console_limit: 12 }],
  ['-3', { max_concurrent_downloads: 1, default_segments: 1, max_retries: 0, retry_delay_seconds: 30, browser_integration_port: 7899, console_limit: 100 }],
  ['0', { max_concurrent_downloads: 1, default_segments: 1, max_retries: 0, retry_delay_seconds: 30, browser_integration_port: 7899, console_limit: 100 }],
  ['70000', { max_concurrent_downloads: 70000, default_segments: 70000, max_retries: 70000, retry_delay_seconds: 70000, browser_integration_port: 65535, console_limit: 70000 }],
  ['1e9', { max_concurrent_downloads: 1, default_segments: 1, max_retries: 1, retry_delay_seconds: 1, browser_integration_port: 1, console_limit: 1 }],
  ['007', { max_concurrent_downloads: 7, default_segments: 7, max_retries: 7, retry_delay_seconds: 7, browser_integration_port: 7, console_limit: 7 }],
  ['99999999999', { max_concurrent_downloads: 4294967295, default_segments: 4294967295, max_retries: 4294967295, retry_delay_seconds: 4294967295, browser_integration_port: 65535, console_limit: 4294967295 }],
];

describe('typed numbers', () => {
  it.each(TYPED.flatMap(([text, outcomes]) => Object.entries(outcomes).map(([field, stored]) => [field, text, stored] as const)))(
    '%s: "%s" stores %d',
    (field, text, stored) => {
      expect(readNumberField(text, NUMBER_RULES[field as NumberFieldKey])).toBe(stored);
    },
  );

  // The global limit: typed KB/s → stored bytes per second → the "Current:" line.
  it.each([
    ['', null, 'Set to 0 for no limit. Current: No limit'],
    ['abc', null, 'Set to 0 for no limit. Current: No limit'],
    ['0', null, 'Set to 0 for no limit. Current: No limit'],
    ['-3', null, 'Set to 0 for no limit. Current: No limit'],
    ['512', 524288, 'Set to 0 for no limit. Current: 512 KB/s'],
    ['12abc', 12288, 'Set to 0 for no limit. Current: 12 KB/s'],
    ['1e9', 1024, 'Set to 0 for no limit. Current: 1 KB/s'],
    ['007', 7168, 'Set to 0 for no limit. Current: 7 KB/s'],
    ['70000', 71680000, 'Set to 0 for no limit. Current: 70000 KB/s'],
    ['99999999999', 102399999998976, 'Set to 0 for no limit. Current: 99999999999 KB/s'],
    ['99999999999999999999', 9007199254739968, 'Set to 0 for no limit. Current: 8796093022207 KB/s'],
  ])('speed limit "%s" stores %s', (text, stored, line) => {
    const value = readSpeedLimit(text);
    expect(value).toBe(stored);
    expect(value === null || Number.isSafeInteger(value)).toBe(true);
    expect(speedLimitCurrent(t, value)).toBe(line);
  });

  it.each([
    [1000, 1],
    [524288, 512],
    [null, 0],
  ])('a stored limit of %s B/s shows as %d', (stored, shown) => {
    expect(speedLimitKbps(stored)).toBe(shown);
  });
});
