import { decodedLastSegment, shownAddress } from '@/lib/addressText';
import { cleanFileName } from '@/lib/fileNames';
import type { ProbeResult } from '@/types';
import { isStreamingProbe } from './streamingName';

export interface BatchItem {
  url: string;
  info: ProbeResult | null;
  loading: boolean;
  error: string | null;
  checked: boolean;
}

/** Trimmed, non-empty, each once, first occurrence kept. */
export function uniqueTrimmedLines(lines: readonly string[]): string[] {
  const seen = new Set<string>();
  for (const line of lines) {
    const trimmed = line.trim();
    if (trimmed) seen.add(trimmed);
  }
  return [...seen];
}

export function isHtmlEntry(item: Pick<BatchItem, 'url' | 'info'>): boolean {
  const type = item.info?.content_type;
  if (type && type.toLowerCase().includes('text/html')) return true;
  const url = item.url.toLowerCase();
  return url.endsWith('/') || url.endsWith('.html') || url.endsWith('.htm');
}

function afterLastSlash(url: string): string {
  return url.slice(url.lastIndexOf('/') + 1) || 'download';
}

/** The last path segment, percent-decoded; "download" when empty. */
export function urlDisplayName(url: string): string {
  const segment = decodedLastSegment(url);
  if (segment === null) return afterLastSlash(url);
  // Decoded, the name may hold what the file-name rules replace: shown as it would be saved.
  return cleanFileName(segment) ?? 'download';
}

function stem(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

/**
 * A link that redirects is named after the address it ends at, as a
 * browser names it: the probe names a file after the address it was given
 * ("redir-cross"), unless the server named it. A name the server gave
 * (Content-Disposition) stays.
 */
export function namedAfterFinalAddress(url: string, info: ProbeResult): ProbeResult {
  if (!info.final_url || info.final_url === url || info.error) return info;
  const first = urlDisplayName(url);
  if (stem(info.filename) !== stem(first)) return info;
  const last = urlDisplayName(info.final_url);
  if (last === 'download' || last === first) return info;
  return { ...info, filename: last };
}

/** A link that could not be checked is named by its address: the probe's name for it means nothing. */
export function shownItemName(item: BatchItem): string {
  if (item.error) return shownAddress(item.url);
  return item.info?.filename ? item.info.filename : urlDisplayName(item.url);
}

export const newItem = (url: string): BatchItem => ({ url, info: null, loading: true, error: null, checked: true });

export function isSelectable(item: BatchItem, hideHtml: boolean): boolean {
  return !item.error && !(hideHtml && isHtmlEntry(item));
}

/** The entries an add sends: checked, without error, not hidden. */
export function selectedItems(items: readonly BatchItem[], hideHtml: boolean): BatchItem[] {
  return items.filter((item) => item.checked && isSelectable(item, hideHtml));
}

export function visibleItems(items: readonly BatchItem[], hideHtml: boolean): BatchItem[] {
  return hideHtml ? items.filter((item) => !isHtmlEntry(item)) : [...items];
}

/**
 * The size of the file a link gives, as far as its probe knows: none for an
 * HLS playlist or a DASH manifest, whose own few bytes say nothing of the
 * video it becomes.
 */
export function knownSize(item: Pick<BatchItem, 'info'>): number | null {
  const info = item.info;
  if (!info || info.size === null || info.size === undefined || isStreamingProbe(info, null)) return null;
  return info.size;
}

export function selectedBytes(items: readonly BatchItem[], hideHtml: boolean): number {
  return selectedItems(items, hideHtml).reduce((sum, item) => sum + (knownSize(item) ?? 0), 0);
}

export interface ListSelection {
  items: BatchItem[];
  cursorIndex: number | null;
  anchorIndex: number | null;
}

const withChecked = (items: BatchItem[], change: (item: BatchItem, index: number) => boolean | undefined) =>
  items.map((item, index) => {
    const checked = change(item, index);
    return checked === undefined || checked === item.checked ? item : { ...item, checked };
  });

/** A click on an entry, its checkbox included (counted once). */
export function clickItem(state: ListSelection, index: number, shift: boolean, hideHtml: boolean): ListSelection {
  if (shift && state.anchorIndex !== null) {
    const from = Math.min(state.anchorIndex, index);
    const to = Math.max(state.anchorIndex, index);
    return {
      ...state,
      cursorIndex: index,
      items: withChecked(state.items, (item, i) => (i >= from && i <= to && isSelectable(item, hideHtml) ? true : undefined)),
    };
  }
  const flip = !shift && isSelectable(state.items[index], hideHtml);
  return {
    items: flip ? withChecked(state.items, (item, i) => (i === index ? !item.checked : undefined)) : state.items,
    cursorIndex: index,
    anchorIndex: index,
  };
}

/** "Select all" / "Select none": every selectable entry. */
export function setAllSelectable(state: ListSelection, checked: boolean, hideHtml: boolean): ListSelection {
  return { ...state, items: withChecked(state.items, (item) => (isSelectable(item, hideHtml) ? checked : undefined)) };
}

/** Ctrl+A: checks every selectable entry, or unchecks them when all already are. */
export function toggleAll(state: ListSelection, hideHtml: boolean): ListSelection {
  const selectable = state.items.filter((item) => isSelectable(item, hideHtml));
  const allChecked = selectable.length > 0 && selectable.every((item) => item.checked);
  return setAllSelectable(state, !allChecked, hideHtml);
}

/** Space: more than one checked clears them; otherwise the cursor entry becomes the anchor and flips. */
export function spaceKey(state: ListSelection, hideHtml: boolean): ListSelection {
  const checkedCount = state.items.filter((item) => item.checked && isSelectable(item, hideHtml)).length;
  if (checkedCount > 1) return setAllSelectable(state, false, hideHtml);
  const index = state.cursorIndex ?? state.items.findIndex((item) => isSelectable(item, hideHtml));
  if (index === null || index < 0 || index >= state.items.length) return state;
  const flip = isSelectable(state.items[index], hideHtml);
  return {
    items: flip ? withChecked(state.items, (item, i) => (i === index ? !item.checked : undefined)) : state.items,
    cursorIndex: index,
    anchorIndex: index,
  };
}

/** The entry of `url` taken out; the cursor and anchor keep to their entries. */
export function removeItem(state: ListSelection, url: string): ListSelection {
  const index = state.items.findIndex((item) => item.url === url);
  if (index < 0) return state;
  const items = state.items.filter((item) => item.url !== url);
  const shift = (at: number | null) => (at === null ? null : at > index ? at - 1 : at === index ? null : at);
  return { items, cursorIndex: shift(state.cursorIndex), anchorIndex: shift(state.anchorIndex) };
}

/** One entry's change, matched to it by address. */
export type ItemChange = readonly [url: string, change: (item: BatchItem) => BatchItem];

/**
 * The changes applied in order; every other entry stays the same object,
 * and an address no longer listed changes nothing.
 */
export function changeItems(state: ListSelection, changes: readonly ItemChange[]): ListSelection {
  const indexOf = new Map(state.items.map((item, index) => [item.url, index]));
  let items: BatchItem[] | null = null;
  for (const [url, change] of changes) {
    const index = indexOf.get(url);
    if (index === undefined) continue;
    items ??= state.items.slice();
    items[index] = change(items[index]);
  }
  return items ? { ...state, items } : state;
}

/** The entry of `url` replaced by `change(entry)`; every other entry stays the same object. */
export function changeItem(state: ListSelection, url: string, change: (item: BatchItem) => BatchItem): ListSelection {
  return changeItems(state, [[url, change]]);
}
