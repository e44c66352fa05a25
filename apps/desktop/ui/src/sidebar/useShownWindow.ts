import { useCallback, useLayoutEffect, useRef, useState } from 'react';

/** Items drawn beyond each edge of the view, so a short scroll shows no gap. */
export const SHOWN_OVERSCAN = 4;
/** The pitch assumed until an item has been measured. */
export const ITEM_ESTIMATE = 70;

export interface ShownWindow {
  /** The first item drawn and the one after the last. */
  from: number;
  to: number;
  /** An item's height with the gap after it, in pixels. */
  pitch: number;
  /** Ref callback for the element that holds the items, inside a scrolling ancestor. */
  watch: (list: HTMLElement | null) => void;
}

function scrollingAncestor(element: HTMLElement): HTMLElement | null {
  for (let at = element.parentElement; at; at = at.parentElement) {
    const overflow = getComputedStyle(at).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return at;
  }
  return null;
}

/**
 * Which of `count` items of one height lie in the view of the list's
 * scrolling ancestor (the sidebar's middle part, shared with other
 * sections). Only those are drawn: a thousand running downloads as a
 * thousand items were nine in ten elements of the page, and every key
 * press, selector and style change paid for them. A page that lays nothing
 * out (no view height) gets every item.
 */
export function useShownWindow(count: number, gap: number): ShownWindow {
  const [list, setList] = useState<HTMLElement | null>(null);
  // The first draw holds a few items, not all: the measure before the
  // paint widens it to the view (or to every item where nothing is laid
  // out), and a page opened on a thousand running downloads does not build
  // a thousand items to drop all but a dozen.
  const [range, setRange] = useState({ from: 0, to: Math.min(count, 2 * SHOWN_OVERSCAN), pitch: ITEM_ESTIMATE + gap });
  const counted = useRef(count);
  counted.current = count;

  const measure = useCallback(() => {
    if (!list) return;
    const scroller = scrollingAncestor(list);
    const view = scroller?.clientHeight ?? 0;
    const total = counted.current;
    const first = list.querySelector<HTMLElement>('[data-shown-item]');
    const height = first?.offsetHeight ?? 0;
    setRange((now) => {
      const pitch = height > 0 ? height + gap : now.pitch;
      if (!scroller || view === 0) return now.from === 0 && now.to === total && now.pitch === pitch ? now : { from: 0, to: total, pitch };
      const top = list.getBoundingClientRect().top - scroller.getBoundingClientRect().top;
      const from = Math.max(0, Math.floor(-top / pitch) - SHOWN_OVERSCAN);
      const to = Math.min(total, Math.ceil((view - top) / pitch) + SHOWN_OVERSCAN);
      const next = { from: Math.min(from, to), to, pitch };
      return next.from === now.from && next.to === now.to && next.pitch === now.pitch ? now : next;
    });
  }, [list, gap]);

  useLayoutEffect(() => {
    if (!list) return undefined;
    const scroller = scrollingAncestor(list);
    measure();
    if (!scroller) return undefined;
    scroller.addEventListener('scroll', measure, { passive: true });
    // The sections above may grow or shrink, and the window change its height.
    const resized = typeof ResizeObserver === 'function' ? new ResizeObserver(measure) : null;
    resized?.observe(scroller);
    if (scroller.firstElementChild) resized?.observe(scroller.firstElementChild);
    return () => {
      scroller.removeEventListener('scroll', measure);
      resized?.disconnect();
    };
  }, [list, measure]);

  // A new count moves the end of the window.
  useLayoutEffect(measure, [count, measure]);

  return { ...range, to: Math.min(range.to, count), watch: setList };
}
