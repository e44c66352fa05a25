import { describe, expect, it } from 'vitest';
import { formatBytes, formatDuration, formatSpeed, kilobytesPerSecondUnit } from '@/lib/format';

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

// The same figures in each language: its decimal mark and unit letters, and
// Latin digits everywhere (Arabic included), as every other figure of the page.
describe('figures in the page language', () => {
  it.each([
    ['en', 1536, '1.5 KB', '1.5 KB/s', 32460, '9h 1m'],
    ['fr', 1536, '1,5 ko', '1,5 ko/s', 32460, '9 h 1 min'],
    ['fr', 675738337, '644,43 Mo', '644,43 Mo/s', 61, '1 min 1 s'],
    ['fr', 0, '0 o', '0 o/s', 5, '5 s'],
    // An Arabic figure reads right to left, in an isolate of that direction.
    ['ar', 1536, '\u20671.5 ك.ب\u2069', '\u20671.5 ك.ب/ث\u2069', 32460, '\u20679 س 1 د\u2069'],
    ['ar', 1610612736, '\u20671.5 غ.ب\u2069', '\u20671.5 غ.ب/ث\u2069', 45, '\u206745 ث\u2069'],
  ])('%s: %d bytes, %d seconds', (language, bytes, size, speed, seconds, duration) => {
    expect(formatBytes(bytes, 2, language)).toBe(size);
    expect(formatSpeed(bytes, language)).toBe(speed);
    expect(formatDuration(seconds, language)).toBe(duration);
    for (const text of [size, speed, duration]) expect(text).not.toMatch(/[\u0660-\u0669\u06F0-\u06F9]/);
  });

  it.each([
    ['en', 'KB/s'],
    ['fr', 'ko/s'],
    ['ar', 'ك.ب/ث'],
  ])('the speed limit unit in %s is %s', (language, unit) => {
    expect(kilobytesPerSecondUnit(language)).toBe(unit);
  });
});
