import type { Download, Segment } from '@/types';

/** Half the largest exact integer: the engine writes 2^64 − 1 as the end it does not know yet. */
export const OPEN_END_THRESHOLD = (Number.MAX_SAFE_INTEGER) / 2;

const number = (value: unknown): number => {
  const n = Number(value);
  return Number.isFinite(n) && n > 0 ? n : 0;
};

export function isOpenEnded(segment: Pick<Segment, 'end'>): boolean {
  return Number(segment.end) > OPEN_END_THRESHOLD;
}

/** Bytes a segment spans: what arrived while its end is open, else its inclusive range. */
export function segmentLength(segment: Segment): number {
  if (isOpenEnded(segment)) return number(segment.downloaded);
  return Math.max(0, number(segment.end) - number(segment.start) + 1);
}

/** 100 when complete; an open-ended one is half full once bytes arrived; else its share. */
export function segmentPercent(segment: Segment): number {
  if (segment.complete) return 100;
  const downloaded = number(segment.downloaded);
  if (isOpenEnded(segment)) return downloaded > 0 ? 50 : 0;
  const length = segmentLength(segment);
  return length === 0 ? 0 : Math.min(100, (downloaded / length) * 100);
}

export type SegmentCell =
  | { kind: 'complete' }
  | { kind: 'streaming'; downloaded: number }
  | { kind: 'received'; downloaded: number }
  | { kind: 'bytes'; downloaded: number; length: number };

/**
 * An open end says only that the size was not known when the segment was
 * planned: a plain file that failed or waits is no stream. The line says
 * "streaming" while bytes flow in with no end in sight.
 */
export function streamsNow(download: Pick<Download, 'status'>, segment: Pick<Segment, 'end'>): boolean {
  return download.status === 'downloading' && isOpenEnded(segment);
}

export interface SegmentBlock {
  n: number;
  width: number;
  start: number;
  fill: number;
  /** Something arrived or it is complete: the fill is drawn. */
  active: boolean;
  title: { n: number; detail: { kind: 'bytes'; value: number } | { kind: 'percent'; value: number } };
  cell: SegmentCell;
}

/** The blocks of the segment bar and the cells of the grid under it. */
export function segmentGeometry(download: Pick<Download, 'size' | 'segments' | 'status'>): SegmentBlock[] {
  const segments = Array.isArray(download.segments) ? download.segments : [];
  const count = segments.length;
  const size = number(download.size);
  let before = 0;
  return segments.map((segment, i) => {
    const open = isOpenEnded(segment);
    const length = segmentLength(segment);
    const fill = segmentPercent(segment);
    const downloaded = number(segment.downloaded);
    const width = size > 0 && !open ? (length / size) * 100 : 100 / count;
    const start = open ? (i * 100) / count : before;
    before += (length / (size || 1)) * 100;
    const cell: SegmentCell = segment.complete
      ? { kind: 'complete' }
      : open
        ? { kind: streamsNow(download, segment) ? 'streaming' : 'received', downloaded }
        : { kind: 'bytes', downloaded, length };
    return {
      n: i + 1,
      width,
      start,
      fill: segment.complete ? 100 : fill,
      active: segment.complete || downloaded > 0,
      title: {
        n: i + 1,
        detail: open ? { kind: 'bytes', value: downloaded } : { kind: 'percent', value: Math.round(fill) },
      },
      cell,
    };
  });
}

/** Progress for display, 0 to 100 (a count past the size stops at 100). */
export function downloadPercent(download: Pick<Download, 'size' | 'downloaded'>): number {
  const size = number(download.size);
  if (size === 0) return 0;
  return Math.min(100, (number(download.downloaded) / size) * 100);
}

/** Non-negative and finite, for any figure a record may carry. */
export const shownNumber = number;
