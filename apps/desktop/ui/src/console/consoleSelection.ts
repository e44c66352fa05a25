// Selection over the visible entries of the console, by id.

export interface ConsoleSelection {
  selected: ReadonlySet<string>;
  anchor: string | null;
}

export const NO_SELECTION: ConsoleSelection = { selected: new Set(), anchor: null };

export interface ClickKeys {
  toggle: boolean;
  range: boolean;
}

/** A click on an entry: alone, toggled (Ctrl or Cmd), or a range from the anchor (Shift). */
export function clickSelection(
  visible: readonly string[],
  current: ConsoleSelection,
  id: string,
  keys: ClickKeys,
): ConsoleSelection {
  if (keys.range) {
    const anchor = current.anchor !== null && visible.includes(current.anchor) ? current.anchor : id;
    const from = visible.indexOf(anchor);
    const to = visible.indexOf(id);
    const [low, high] = from <= to ? [from, to] : [to, from];
    return { selected: new Set(visible.slice(low, high + 1)), anchor };
  }
  if (keys.toggle) {
    const selected = new Set(current.selected);
    if (selected.has(id)) selected.delete(id);
    else selected.add(id);
    const shown = new Set(visible);
    return { selected: new Set([...selected].filter((x) => shown.has(x))), anchor: id };
  }
  return { selected: new Set([id]), anchor: id };
}

/** Ctrl+A in the body: every visible entry, the first one the anchor. */
export function selectAllVisible(visible: readonly string[]): ConsoleSelection {
  return { selected: new Set(visible), anchor: visible[0] ?? null };
}

/** A right-click selects an unselected entry alone and keeps a selection it falls in. */
export function contextSelection(current: ConsoleSelection, id: string): ConsoleSelection {
  return current.selected.has(id) ? current : { selected: new Set([id]), anchor: id };
}

/** What "Copy selected" copies: the visible selected entries in order, else the entry itself. */
export function copySelectedTargets<T extends { id: string }>(visible: readonly T[], selected: ReadonlySet<string>, entry: T): T[] {
  const chosen = visible.filter((e) => selected.has(e.id));
  return chosen.length > 0 ? chosen : [entry];
}
