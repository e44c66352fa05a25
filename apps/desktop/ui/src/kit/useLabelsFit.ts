import { useLayoutEffect, useRef, useState } from 'react';

/** Room kept for a count beside the labels growing by a digit or two. */
const SLACK_PX = 24;

/**
 * Whether a one-line toolbar's labels fit beside its icons in the room its
 * pane gives it, whatever the language: the row is measured with its labels
 * shown each time what it shows (`shown`) changes, and that width is kept
 * while the pane is resized. The row's spacer (marked data-toolbar-spacer)
 * takes the leftover room, so it is not counted as needed.
 */
export function useLabelsFit<T extends HTMLElement>(shown: string) {
  const ref = useRef<T>(null);
  const [needed, setNeeded] = useState<{ shown: string; width: number } | null>(null);
  const [room, setRoom] = useState(Number.POSITIVE_INFINITY);
  const measured = needed !== null && needed.shown === shown;
  // A row not laid out (no width yet) keeps its labels.
  const fits = !measured || room === 0 || needed.width + SLACK_PX <= room;

  // Before the paint: a row drawn with its labels for a new `shown` is
  // measured, and drawn again without them if they do not fit.
  useLayoutEffect(() => {
    const row = ref.current;
    if (!row || measured) return;
    const spacer = row.querySelector<HTMLElement>('[data-toolbar-spacer]');
    setNeeded({ shown, width: row.scrollWidth - (spacer?.offsetWidth ?? 0) });
  });

  useLayoutEffect(() => {
    const row = ref.current;
    if (!row) return;
    setRoom(row.clientWidth);
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => setRoom(row.clientWidth));
    observer.observe(row);
    return () => observer.disconnect();
  }, []);

  return { ref, fits };
}
