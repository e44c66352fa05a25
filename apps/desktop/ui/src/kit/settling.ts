import { useLayoutEffect, useRef, useState, type MouseEvent, type RefObject } from 'react';
import { flushSync } from 'react-dom';

// A button that has just come into view, or has just moved, takes no click
// and no Enter for a moment, as browsers' permission prompts do: a click is
// aimed at what the user saw a moment ago, and a dialog, a notice or a row
// that took another's place (or pushed its buttons along) would take it
// instead. Such a button looks unavailable meanwhile (`data-settling`), so
// that the refused click is not a silent one. Escape and the close button
// never settle: leaving must stay possible at once.
//
// Its moment counts from what the user saw, not from when the page added
// it: a busy page draws a new dialog up to a second late, and takes a click
// only when it gets to it. So the second starts in the first frame that
// draws the button, and ends in the frame that draws it ready; a click or a
// key counts by when it was made (its event's time), and acts only when made
// once that frame was drawn. What looks dimmed refuses, what looks ready acts.
//
// The moments are read off the clock events are stamped on (that of
// `performance.now()` in a browser): the stamp of an event made now. The
// waits between them are the page's timers and frames, which the tests'
// clocks drive.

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

/** Now, on the clock events are stamped on. */
const stampNow = (): number => new Event('settling').timeStamp;

/**
 * The stamp of the key press the page is handling, if any. A click that Enter
 * or Space made on a focused button carries the key's time in some engines
 * and the moment it was made into a click in others (Enter in a field that
 * submits with a button, a shortcut that clicks one): both count from the key.
 */
let keyMadeAt: number | null = null;
let keysWatched = false;
let keyForgotten: ReturnType<typeof setTimeout> | undefined;

function noteKey(event: Event): void {
  keyMadeAt = event.timeStamp;
  clearTimeout(keyForgotten);
  // Whatever the key does, its click included, runs in the task that handles it.
  keyForgotten = setTimeout(() => {
    keyMadeAt = null;
  }, 0);
}

function watchKeys(): void {
  if (keysWatched || typeof window === 'undefined') return;
  keysWatched = true;
  for (const type of ['keydown', 'keyup'] as const) window.addEventListener(type, noteKey, true);
}

/**
 * A stamp later than now, or this long before it, is on no clock of ours
 * (an engine that stamps input otherwise): such an event counts as made when
 * the page takes it, as it did before stamps were read.
 */
const STAMP_TRUSTED_MS = 60_000;

/** When the user made the click: a pointer's click by its own stamp, any other by the key behind it. */
function madeAt(event: MouseEvent): number {
  const own = event.nativeEvent.timeStamp;
  const made = event.detail > 0 || keyMadeAt === null ? own : Math.min(own, keyMadeAt);
  const now = stampNow();
  return made <= now && made > now - STAMP_TRUSTED_MS ? made : now;
}

/**
 * Whether the element's button still settles: from when it mounts, after
 * `key` changes (the same dialog showing another download), and after each
 * move of its place on screen, until `SETTLE_MS` after the first frame that
 * draws it. `refuse` is its click guard, which also reads the place at the
 * click, so that a move just before it is caught. `active` false: the button
 * never settles.
 */
export function useSettling(ref: RefObject<HTMLElement | null>, key: unknown = null, active = true) {
  const [settling, setSettling] = useState(active);
  // When the frame that draws it ready was made, on the events' clock; null while it settles.
  const readyAt = useRef<number | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  const frame = useRef<number | undefined>(undefined);
  const entry = useRef<Watched | null>(null);

  const stop = () => {
    clearTimeout(timer.current);
    if (frame.current !== undefined) cancelAnimationFrame(frame.current);
    frame.current = undefined;
  };

  // The first frame after a change is the one that draws it: its callbacks run
  // before it is painted. The second counts from there, and the frame after it
  // draws the button ready, in the same task as the callback that allows it.
  const settleFromNow = () => {
    readyAt.current = null;
    setSettling(true);
    stop();
    frame.current = requestAnimationFrame(() => {
      timer.current = setTimeout(() => {
        frame.current = requestAnimationFrame(() => {
          frame.current = undefined;
          readyAt.current = stampNow();
          flushSync(() => setSettling(false));
        });
      }, SETTLE_MS);
    });
  };

  useLayoutEffect(() => {
    const element = ref.current;
    if (!active || !element) {
      readyAt.current = null;
      setSettling(false);
      return undefined;
    }
    watchKeys();
    settleFromNow();
    entry.current = { element, place: placeOf(element), moved: settleFromNow };
    const unwatch = watch(entry.current);
    return () => {
      unwatch();
      entry.current = null;
      stop();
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
    if (!active) return false;
    const ready = readyAt.current;
    if (ready !== null && madeAt(event) >= ready) return false;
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
