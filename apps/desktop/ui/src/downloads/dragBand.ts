/** Where the pointer must be before the box takes effect. */
export const DRAG_THRESHOLD = 4;
export const AUTO_SCROLL_ZONE = 56;
export const AUTO_SCROLL_STEP = 18;

export interface MeasuredRow {
  start: number;
  end: number;
}

/** Index of the last row whose start is at or above `offset` (0 when none is). */
function rowAtOrBefore(rows: readonly MeasuredRow[], offset: number): number {
  let low = 0;
  let high = rows.length - 1;
  let found = 0;
  while (low <= high) {
    const mid = (low + high) >> 1;
    if (rows[mid].start <= offset) {
      found = mid;
      low = mid + 1;
    } else high = mid - 1;
  }
  return found;
}

/**
 * The rows a vertical band covers, as [first, last] indices, through the
 * measured offsets rather than the rendered rows; the band is clipped to the
 * content height. Null for an empty list.
 */
export function bandRows(rows: readonly MeasuredRow[], y1: number, y2: number, totalSize: number): [number, number] | null {
  if (rows.length === 0) return null;
  const limit = Math.max(0, totalSize - 1);
  const top = Math.min(Math.max(Math.min(y1, y2), 0), limit);
  const bottom = Math.min(Math.max(Math.max(y1, y2), 0), limit);
  return [rowAtOrBefore(rows, top), rowAtOrBefore(rows, bottom)];
}

/**
 * Pixels to scroll in one frame for a pointer at height y over a list from
 * top to bottom: negative up, positive down, 0 outside the edge zones.
 */
export function autoScrollStep(y: number, top: number, bottom: number): number {
  if (y < top + AUTO_SCROLL_ZONE) return -Math.ceil(((top + AUTO_SCROLL_ZONE - y) / AUTO_SCROLL_ZONE) * AUTO_SCROLL_STEP);
  if (y > bottom - AUTO_SCROLL_ZONE)
    return Math.ceil(((y - (bottom - AUTO_SCROLL_ZONE)) / AUTO_SCROLL_ZONE) * AUTO_SCROLL_STEP);
  return 0;
}

/** The box drawn from the press point to the pointer, in content pixels. */
export function boxBetween(x1: number, y1: number, x2: number, y2: number) {
  return { left: Math.min(x1, x2), top: Math.min(y1, y2), width: Math.abs(x2 - x1), height: Math.abs(y2 - y1) };
}
