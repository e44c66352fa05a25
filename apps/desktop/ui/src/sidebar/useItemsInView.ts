import { useCallback, useEffect, useRef, useState } from 'react';

export interface ItemsInView {
  /**
   * The keys of the watched elements that are in view, or null while none
   * has been reported yet (or the browser cannot tell): then every item
   * counts as in view.
   */
  shown: ReadonlySet<string> | null;
  /** A ref callback for an item's element; its key is the element's `attribute`. */
  watch: (element: Element | null) => (() => void) | void;
}

/** Which of many items are in view, told by one observer for them all. */
export function useItemsInView(attribute: string): ItemsInView {
  const [shown, setShown] = useState<ReadonlySet<string> | null>(null);
  const observer = useRef<IntersectionObserver | null>(null);
  const current = useRef(new Set<string>());

  useEffect(() => () => observer.current?.disconnect(), []);

  const watch = useCallback(
    (element: Element | null) => {
      if (element === null || typeof IntersectionObserver === 'undefined') return;
      observer.current ??= new IntersectionObserver((entries) => {
        let changed = false;
        for (const entry of entries) {
          const key = entry.target.getAttribute(attribute);
          if (key === null || entry.isIntersecting === current.current.has(key)) continue;
          if (entry.isIntersecting) current.current.add(key);
          else current.current.delete(key);
          changed = true;
        }
        setShown((before) => (changed || before === null ? new Set(current.current) : before));
      });
      const seen = observer.current;
      seen.observe(element);
      return () => {
        seen.unobserve(element);
        const key = element.getAttribute(attribute);
        if (key !== null) current.current.delete(key);
      };
    },
    [attribute],
  );

  return { shown, watch };
}
