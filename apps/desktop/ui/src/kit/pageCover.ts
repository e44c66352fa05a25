import { useEffect, useRef } from 'react';
import { create } from 'zustand';

/** How many dialog backdrops lie over the page. */
const usePageCovers = create<{ count: number }>(() => ({ count: 0 }));

/** Calls `listener` with each change of whether a dialog's backdrop covers the page. */
export function onPageCoverChange(listener: (covered: boolean) => void): () => void {
  return usePageCovers.subscribe((now, before) => {
    if (now.count > 0 !== before.count > 0) listener(now.count > 0);
  });
}

export function isPageCovered(): boolean {
  return usePageCovers.getState().count > 0;
}

/**
 * True while a dialog stands open, not merely fading out: an answer that
 * comes as its dialog leaves (a save refused just after Escape) is not
 * written into the footer that is going away, where nobody reads it.
 */
export function isDialogStanding(): boolean {
  return document.querySelector('[data-dialog-overlay][data-state="open"]') !== null;
}

/** True while a dialog's backdrop covers the page. */
export function usePageCovered(): boolean {
  return usePageCovers((s) => s.count > 0);
}

/** Rendered inside a backdrop: counts it as long as it is there, its fade-out included. */
export function CoverMark(): null {
  useEffect(() => {
    usePageCovers.setState((s) => ({ count: s.count + 1 }));
    return () => usePageCovers.setState((s) => ({ count: s.count - 1 }));
  }, []);
  return null;
}

/**
 * `value` as it was when a dialog's backdrop came over the page, until the
 * backdrop is gone. Painted without a GPU, each change drawn behind a dialog
 * drew the dialog again over it: with a thousand downloads running, their
 * progress behind it left the page no time to answer the dialog itself.
 */
export function useHeldUnderCover<T>(value: T): T {
  const covered = usePageCovered();
  const held = useRef(value);
  if (!covered) held.current = value;
  return held.current;
}
