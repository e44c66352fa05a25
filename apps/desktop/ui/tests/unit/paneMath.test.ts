import { describe, expect, it } from 'vitest';
import { contextMenuPosition } from '@/downloads/contextMenuPosition';
import { detailDate, detailLimit, detailRemaining, detailSpeed } from '@/downloads/detailsFormats';
import { autoScrollStep, bandRows, type MeasuredRow } from '@/downloads/dragBand';
import { downloadPercent, segmentGeometry } from '@/downloads/segmentGeometry';
import { selectionFlags } from '@/downloads/selectionFlags';
import { MAX_LIMIT_KB, parseSpeedLimitText, speedLimitFieldText } from '@/downloads/speedLimitText';
import type { Download, Segment } from '@/types';

const MB = 1048576;
const seg = (start: number, end: number, downloaded: number, complete = false): Segment => ({ index: 0, start, end, downloaded, complete });
const OPEN = 18446744073709551615;

describe('segmentGeometry', () => {
  it.each([
    {
      name: '4 equal segments of a 4 MB download',
      size: 4 * MB,
      segments: [0, 1, 2, 3].map((i) => seg(i * MB, (i + 1) * MB - 1, MB / 2)),
      widths: [25, 25, 25, 25],
      starts: [0, 25, 50, 75],
      fills: [50, 50, 50, 50],
    },
    {
      name: 'one open-ended segment with 12.5 MB',
      size: null,
      segments: [seg(0, OPEN, 13107200)],
      widths: [100],
      starts: [0],
      fills: [50],
    },
    {
      name: 'unknown size with several segments: equal widths',
      size: 0,
      segments: [seg(0, 99, 10), seg(100, 299, 0), seg(300, 399, 100, true)],
      widths: [100 / 3, 100 / 3, 100 / 3],
      starts: [0, 10000, 30000],
      fills: [10, 0, 100],
    },
    {
      name: 'a complete segment is full whatever its count',
      size: 100,
      segments: [seg(0, 99, 3, true)],
      widths: [100],
      starts: [0],
      fills: [100],
    },
    {
      name: 'L = 0 gives 0 %',
      size: 100,
      segments: [seg(10, 9, 0)],
      widths: [0],
      starts: [0],
      fills: [0],
    },
  ])('$name', ({ size, segments, widths, starts, fills }) => {
    const blocks = segmentGeometry({ size, segments, status: 'downloading' });
    expect(blocks.map((b) => b.width)).toEqual(widths.map((w) => expect.closeTo(w, 6)));
    expect(blocks.map((b) => b.start)).toEqual(starts.map((s) => expect.closeTo(s, 6)));
    expect(blocks.map((b) => b.fill)).toEqual(fills.map((f) => expect.closeTo(f, 6)));
  });

  it.each([
    ['downloading', { kind: 'streaming', downloaded: 13107200 }],
    // A plain file whose size was never learnt is no stream once nothing flows.
    ['failed', { kind: 'received', downloaded: 13107200 }],
    ['paused', { kind: 'received', downloaded: 13107200 }],
  ] as const)('an open-ended segment of a %s download says %o, with its bytes in the tooltip', (status, cell) => {
    const [open] = segmentGeometry({ size: null, segments: [seg(0, OPEN, 13107200)], status });
    expect(open.cell).toEqual(cell);
    expect(open.title.detail).toEqual({ kind: 'bytes', value: 13107200 });
  });

  it('describes a counted segment by percent and its bytes of its length', () => {
    const [counted] = segmentGeometry({ size: 4, segments: [seg(0, 3, 1)], status: 'failed' });
    expect(counted.title.detail).toEqual({ kind: 'percent', value: 25 });
    expect(counted.cell).toEqual({ kind: 'bytes', downloaded: 1, length: 4 });
  });

  it.each([
    ['empty segments', { size: 10, segments: [], status: 'downloading' as const }],
    ['missing segments', { size: 10, segments: undefined as unknown as Segment[], status: 'downloading' as const }],
  ])('%s give no blocks', (_n, d) => expect(segmentGeometry(d)).toEqual([]));

  it.each([
    [{ size: null, downloaded: 5 }, 0],
    [{ size: 0, downloaded: 5 }, 0],
    [{ size: 10, downloaded: 25 }, 100],
    [{ size: 10, downloaded: -3 }, 0],
    [{ size: 10, downloaded: 5 }, 50],
  ])('progress of %o is %d', (d, p) => expect(downloadPercent(d as Pick<Download, 'size' | 'downloaded'>)).toBe(p));
});

describe('band mapping over measured offsets', () => {
  // Rows of 84 px with a 6 px gap after an 8 px padding.
  const rows: MeasuredRow[] = Array.from({ length: 5 }, (_, i) => ({ start: 8 + i * 90, end: 8 + i * 90 + 84 }));
  const total = 8 + 5 * 90 - 6 + 8;
  it.each([
    ['above the first row', 0, 4, [0, 0]],
    ['inside row 1 only', 100, 150, [1, 1]],
    ['from row 3 up to row 1', 400, 100, [1, 4]],
    ['in the gap after row 0 counts row 0', 95, 95, [0, 0]],
    ['beyond the end clips to the last row', 300, 5000, [3, 4]],
    ['negative heights clip to the first', -50, -10, [0, 0]],
  ])('%s', (_name, y1, y2, expected) => expect(bandRows(rows, y1, y2, total)).toEqual(expected));

  it('maps an empty list to nothing', () => expect(bandRows([], 0, 10, 0)).toBeNull());
});

describe('auto-scroll step', () => {
  const T = 100;
  const B = 600;
  it.each([
    ['d = 0 outside the top', T, -18],
    ['d = 1', T - 1, -19],
    ['d = 28', T - 28, -27],
    ['d = 56', T - 56, -36],
    ['d = 112', T - 112, -54],
    ['Y = T + 28', T + 28, -9],
    ['Y = T + 55', T + 55, -1],
    ['Y = T + 56', T + 56, 0],
    ['the middle', 350, 0],
    ['mirror: Y = B - 28', B - 28, 9],
    ['mirror: at the bottom edge', B, 18],
    ['mirror: 56 below', B + 56, 36],
  ])('%s', (_name, y, step) => expect(autoScrollStep(y, T, B)).toBe(step));
});

describe('context-menu position', () => {
  const W = 1100;
  const H = 760;
  it.each([
    ['20 px from the right edge', W - 20, 300, 7, { x: W - 210, y: 300 }],
    ['the bottom right corner', W, H, 7, { x: W - 210, y: H - 262 }],
    ['the top left corner', 0, 0, 7, { x: 10, y: 10 }],
    ['inside', 400, 200, 7, { x: 400, y: 200 }],
  ])('%s', (_name, x, y, n, expected) => expect(contextMenuPosition(x, y, n, W, H)).toEqual(expected));
});

describe('typed speed limit', () => {
  it.each([
    ['', 0],
    ['250', 250],
    ['  250 ', 250],
    ['12abc', 12],
    ['1e3', 1],
    ['-5', null],
    ['abc', null],
    ['99999999999999999', MAX_LIMIT_KB],
    ['0', 0],
  ])('%j gives %s', (text, kb) => expect(parseSpeedLimitText(text)).toBe(kb));

  it('never asks for a byte rate past the largest exact integer', () => {
    expect(MAX_LIMIT_KB * 1024).toBeLessThanOrEqual(Number.MAX_SAFE_INTEGER);
    expect((MAX_LIMIT_KB + 1) * 1024).toBeGreaterThan(Number.MAX_SAFE_INTEGER);
  });

  it.each([
    [null, ''],
    [0, ''],
    [256000, '250'],
    [1000, '1'],
  ])('the field shows %s as %j', (limit, text) => expect(speedLimitFieldText(limit)).toBe(text));
});

describe('details formats', () => {
  it.each([
    [0, '0 B/s'],
    [1023.4, '1023 B/s'],
    [1024, '1.0 KB/s'],
    [1048575, '1024.0 KB/s'],
    [1048576, '1.00 MB/s'],
    [-5, '0 B/s'],
  ])('speed %d', (v, text) => expect(detailSpeed(v)).toBe(text));

  it.each([
    [null, null],
    [59.4, '59s'],
    [60, '1m 0s'],
    [3599, '59m 59s'],
    [3600, '1h 0m'],
    [90061, '25h 1m'],
    // A rounded 60 s carries into the minute, and a minute made of it into the hour.
    [59.6, '1m 0s'],
    [2219.6, '37m 0s'],
    [3599.6, '1h 0m'],
    [7199.5, '2h 0m'],
  ])('remaining %s', (v, text) => expect(detailRemaining(v)).toBe(text));

  it.each([
    [0, null],
    [200, '200 KB/s'],
    [1023, '1023 KB/s'],
    [1024, '1.0 MB/s'],
    [10240, '10.0 MB/s'],
  ])('limit %d', (v, text) => expect(detailLimit(v)).toBe(text));

  it.each([
    [null, null],
    ['', null],
    ['not a date', null],
  ])('date %j is N/A', (v, text) => expect(detailDate(v, 'en')).toBe(text));

  it('writes a date in the page language', () => {
    expect(detailDate('2026-12-14T12:00:00Z', 'en-US')).toBe(new Date('2026-12-14T12:00:00Z').toLocaleString('en-US'));
  });

  // ar-EG: the form an older ICU (WebKit's) also gives plain ar.
  it.each(['ar', 'ar-EG', 'fr', 'en'])('writes a date in Latin digits, as every figure of the page (%s)', (locale) => {
    const text = detailDate('2026-12-14T12:00:00Z', locale) ?? '';
    expect(text).toMatch(/2026/);
    expect(text).not.toMatch(/[\u0660-\u0669\u06F0-\u06F9]/);
  });
});

describe('selection bar flags', () => {
  const map = (statuses: string[]) =>
    new Map(statuses.map((status, i) => [`d${i}`, { id: `d${i}`, status } as unknown as Download]));
  it.each([
    ['{downloading}', ['downloading'], { canResume: false, canPause: true, canStop: true, canRetry: false, any: true }],
    ['{paused, failed}', ['paused', 'failed'], { canResume: true, canPause: false, canStop: true, canRetry: true, any: true }],
    ['{completed only}', ['completed', 'completed'], { canResume: false, canPause: false, canStop: false, canRetry: false, any: false }],
    ['{queued}', ['queued'], { canResume: false, canPause: true, canStop: false, canRetry: false, any: true }],
  ])('%s', (_name, statuses, expected) => {
    const downloads = map(statuses);
    const f = selectionFlags([...downloads.keys(), 'gone'], downloads);
    expect({ canResume: f.canResume, canPause: f.canPause, canStop: f.canStop, canRetry: f.canRetry, any: f.any }).toEqual(expected);
  });
});
