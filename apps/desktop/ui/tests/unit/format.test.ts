import { describe, expect, it } from 'vitest';
import { formatBytes, formatDuration, formatSpeed } from '@/lib/format';

describe('formatBytes', () => {
  it.each([
    [0, '0 B'],
    [0.5, '0.5 B'],
    [1, '1 B'],
    [1000, '1000 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1536, '1.5 KB'],
    [1048575, '1024 KB'],
    [1048576, '1 MB'],
    [123456789, '117.74 MB'],
    [1610612736, '1.5 GB'],
    [2 ** 40, '1 TB'],
    [2 ** 51, '2048 TB'],
    [-1, '0 B'],
    [NaN, '0 B'],
    [Infinity, '0 B'],
  ])('%s bytes is %s', (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });

  it('takes the number of decimals', () => {
    expect(formatBytes(123456789, 0)).toBe('118 MB');
    expect(formatBytes(1610612736, 3)).toBe('1.5 GB');
  });
});

describe('formatSpeed', () => {
  it.each([
    [0, '0 B/s'],
    [1536, '1.5 KB/s'],
  ])('%s bytes per second is %s', (speed, text) => {
    expect(formatSpeed(speed)).toBe(text);
  });
});

describe('formatDuration', () => {
  it.each([
    [45, '45s'],
    [59, '59s'],
    [60, '1m 0s'],
    [3599, '59m 59s'],
    [3600, '1h 0m'],
    [86399, '23h 59m'],
    [90000, '25h 0m'],
    [-5, '0s'],
    [NaN, '0s'],
    [59.9, '59s'],
  ])('%s seconds is %s', (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text);
  });
});
