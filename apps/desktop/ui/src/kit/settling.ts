import { useLayoutEffect, useRef, useState, type MouseEvent, type RefObject } from 'react';

// A button that has just come into view, or has just moved, takes no click
// and no Enter for a moment, as browsers' permission prompts do: a click is
// aimed at what the user saw a moment ago, and a dialog, a notice or a row
// that took another's place (or pushed its buttons along) would take it
// instead. Such a button looks unavailable meanwhile (`data-settling`), so
// that the refused click is not a silent one. Escape, Cancel and the close
// button never settle: leaving must stay possible at once.
//
// Time comes from the page's timers and `Date`, which the tests' clocks drive.

/** How long a button that appeared or moved takes no click. */
export const SETTLE_MS = 1_000;
/** How often the settling buttons' places are read while any is on screen. */
export const PLACE_LOOK_MS = 100;

interface Watched {
  element: HTMLElement;
  place: string;
  moved: () => void;
}

const watched = new Set<Watched>();
let looking: ReturnType<typeof setInterval> | undefined;

/**
 * Where the element stands in the page's layout: scrolling moves nothing
 * under a pointer the user did not expect, and a dialog or a toast that
 * zooms or slides in (a transform) does not move its buttons' place.
 */
function placeOf(element: HTMLElement): string {
  let x = 0;
  let y = 0;
  for (let node: HTMLElement | null = element; node; node = node.offsetParent as HTMLElement | null) {
    x += node.offsetLeft;
    y += node.offsetTop;
  }
  return `${x},${y}`;
}

/** Reads every watched place; one that changed starts its wait again. */
function lookAtPlaces(): void {
  for (const entry of watched) {
    const place = placeOf(entry.element);
    if (place === entry.place) continue;
    entry.place = place;
    entry.moved();
  }
}

/**
 * Watches the element's place: on every change of size of what holds it
 * (a notice or a row coming or going resizes its dialog or list), seen
 * before the frame is drawn, so the button looks unavailable in the same
 * frame it moved in, and every `PLACE_LOOK_MS` for any other move.
 */
function watch(entry: Watched): () => void {
  watched.add(entry);
  looking ??= setInterval(lookAtPlaces, PLACE_LOOK_MS);
  const holders = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(lookAtPlaces);
  for (let node: HTMLElement | null = entry.element; node && holders; node = node.parentElement) holders.observe(node);
  return () => {
    holders?.disconnect();
    watched.delete(entry);
    if (watched.size > 0) return;
    clearInterval(looking);
    looking = undefined;
  };
}

/**
 * Whether the element's button still settles: true for `SETTLE_MS` after it
 * mounts, after `key` changes (the same dialog showing another download),
 * and after each move of its place on screen; `refuse` is its click guard,
 * which also reads the place at the click, so that a move just before it
 * is caught. `active` false: the button never settles.
 */
export function useSettling(ref: RefObject<HTMLElement | null>, key: unknown = null, active = true) {
  const [settling, setSettling] = useState(active);
  const until = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  const entry = useRef<Watched | null>(null);

  const settleFromNow = () => {
    until.current = Date.now() + SETTLE_MS;
    setSettling(true);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setSettling(false), SETTLE_MS);
  };

  useLayoutEffect(() => {
    const element = ref.current;
    if (!active || !element) {
      until.current = 0;
      setSettling(false);
      return undefined;
    }
    settleFromNow();
    entry.current = { element, place: placeOf(element), moved: settleFromNow };
    const unwatch = watch(entry.current);
    return () => {
      unwatch();
      entry.current = null;
      clearTimeout(timer.current);
    };
    // settleFromNow reads only refs and setters.
  }, [active, key]);

  const refuse = (event: MouseEvent) => {
    const current = entry.current;
    if (current) {
      const place = placeOf(current.element);
      if (place !== current.place) {
        current.place = place;
        settleFromNow();
      }
    }
    if (!active || Date.now() >= until.current) return false;
    event.preventDefault();
    event.stopPropagation();
    return true;
  };

  return { settling: active && settling, refuse };
}

/** What a settling button carries: read as unavailable, and marked for its look. */
export function settlingProps(settling: boolean) {
  return settling ? { 'aria-disabled': true as const, 'data-settling': '' } : {};
}
