import { useCallback, useReducer, useRef } from 'react';

export interface SkippedItems {
  /**
   * The keys of the items whose contents the browser skips (out of view
   * under `content-visibility: auto`); read while rendering, and the
   * component renders again whenever it changes.
   */
  skipped: ReadonlySet<string>;
  /** A ref callback for the element that holds the items. */
  watch: (container: Element | null) => (() => void) | void;
}

/**
 * Which items the browser skips, as it reports each start and end of
 * skipping. That reuses the browser's own check of what is in view: an
 * observer of our own over a thousand items would cost every frame again.
 * A browser that reports nothing leaves every item counted as shown.
 */
export function useSkippedItems(attribute: string): SkippedItems {
  const skipped = useRef(new Set<string>());
  const [, changed] = useReducer((n: number) => n + 1, 0);
  const watch = useCallback(
    (container: Element | null) => {
      if (container === null) return;
      // The event does not bubble: the container hears it while capturing.
      const onChange = (event: Event) => {
        const key = event.target instanceof Element ? event.target.getAttribute(attribute) : null;
        const now = (event as ContentVisibilityAutoStateChangeEvent).skipped === true;
        if (key === null || skipped.current.has(key) === now) return;
        if (now) skipped.current.add(key);
        else skipped.current.delete(key);
        changed();
      };
      container.addEventListener('contentvisibilityautostatechange', onChange, true);
      return () => {
        container.removeEventListener('contentvisibilityautostatechange', onChange, true);
        // Another container's items are told afresh.
        skipped.current.clear();
      };
    },
    [attribute],
  );
  return { skipped: skipped.current, watch };
}
