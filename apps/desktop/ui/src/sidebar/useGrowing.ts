import { useEffect, useRef, useState } from 'react';

/** The sidebar's width transition (`duration-300`). */
export const SIDEBAR_WIDTH_MS = 300;

/**
 * True while the sidebar grows back to its full width. Its texts then stay
 * on one line: wrapped word by word in the narrow column, each label made
 * its row taller, and the window's engine kept the Queues section as tall as
 * it was then (half the sidebar) until something in the list was drawn again.
 */
export function useGrowing(mini: boolean): boolean {
  const [growing, setGrowing] = useState(false);
  const wasMini = useRef(mini);
  useEffect(() => {
    const widened = wasMini.current && !mini;
    wasMini.current = mini;
    setGrowing(widened);
    if (!widened) return undefined;
    const timer = setTimeout(() => setGrowing(false), SIDEBAR_WIDTH_MS);
    return () => clearTimeout(timer);
  }, [mini]);
  return growing;
}
