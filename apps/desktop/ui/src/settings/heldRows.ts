import { useRef, useState, type FocusEvent } from 'react';
import type { ExtensionOrigin } from '@/bridge/commands';

// The rows of the installs list stand still while the user is at them: a
// crowd of installs asking beside ours changed the list under the pointer,
// and an Allow aimed at one row landed on another install's.

export interface ShownOrigin {
  entry: ExtensionOrigin;
  /** Gone from the program's list since the rows were held: nothing to answer. */
  gone: boolean;
}

/**
 * The held rows in their places, each with its install's latest answer; one
 * that left the list stays, marked gone, and newcomers come after them all.
 */
export function holdRows(held: readonly ExtensionOrigin[], live: readonly ExtensionOrigin[]): ShownOrigin[] {
  const latest = new Map(live.map((entry) => [entry.origin, entry]));
  const rows = held.map((entry) => ({ entry: latest.get(entry.origin) ?? entry, gone: !latest.has(entry.origin) }));
  const placed = new Set(held.map((entry) => entry.origin));
  return [...rows, ...live.filter((entry) => !placed.has(entry.origin)).map((entry) => ({ entry, gone: false }))];
}

/** The rows to show, held while the pointer or the keyboard focus is in the list; the list's handlers. */
export function useHeldRows(live: readonly ExtensionOrigin[]) {
  const [held, setHeld] = useState<ExtensionOrigin[] | null>(null);
  const inside = useRef({ pointer: false, focus: false });
  const rows = held ? holdRows(held, live) : live.map((entry) => ({ entry, gone: false }));
  const follow = (where: 'pointer' | 'focus', now: boolean) => {
    inside.current[where] = now;
    const holding = inside.current.pointer || inside.current.focus;
    setHeld((before) => (holding ? (before ?? rows.map((row) => row.entry)) : null));
  };
  return {
    rows,
    handlers: {
      onPointerEnter: () => follow('pointer', true),
      onPointerLeave: () => follow('pointer', false),
      onFocus: () => follow('focus', true),
      onBlur: (event: FocusEvent<HTMLElement>) => {
        if (!event.currentTarget.contains(event.relatedTarget as Node | null)) follow('focus', false);
      },
    },
  };
}
