import { useCallback, type ForwardedRef, type RefObject } from 'react';

/**
 * One ref callback that fills both the component's own ref and the one
 * passed to it. Kept while the passed ref stays the same: a new callback
 * each render would make React detach and attach the element on every
 * commit, and call a composed ref (Radix's `asChild`) with null between.
 */
export function useMergedRef<T>(own: RefObject<T | null>, forwarded: ForwardedRef<T>) {
  return useCallback(
    (element: T | null) => {
      own.current = element;
      if (typeof forwarded === 'function') forwarded(element);
      else if (forwarded) forwarded.current = element;
    },
    [own, forwarded],
  );
}
