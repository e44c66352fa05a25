import { placeOf } from '@/lib/listIndex';
import type { DownloadsStore } from '@/stores/downloadsStore';

export type ListKeyResult = { handled: false } | { handled: true; removeId?: string };

const EDITABLE = 'input, textarea, select, [contenteditable=""], [contenteditable="true"]';

export function isFromTextField(target: EventTarget | null): boolean {
  return target instanceof Element && (target.closest(EDITABLE) !== null || (target as HTMLElement).isContentEditable === true);
}

interface KeyLike {
  key: string;
  shiftKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
}

/**
 * The list's keys over the shown ids: focus and selection through the store's
 * actions. Delete or Backspace with a focused row asks to remove that row.
 */
export function handleListKey(event: KeyLike, shown: readonly string[], store: DownloadsStore): ListKeyResult {
  if (shown.length === 0) return { handled: false };
  const focusedIndex = placeOf(shown, store.focusedId);
  const last = shown.length - 1;
  const focusAt = (index: number, extend: boolean) => {
    store.setFocusedId(shown[index]);
    if (extend) store.toggleSelected(shown[index], true);
  };
  switch (event.key) {
    case 'a':
    case 'A':
      if (!event.ctrlKey && !event.metaKey) return { handled: false };
      store.setSelected([...shown]);
      return { handled: true };
    case 'Escape':
      store.clearSelection();
      return { handled: true };
    case 'ArrowDown':
      focusAt(focusedIndex < 0 ? 0 : Math.min(focusedIndex + 1, last), event.shiftKey);
      return { handled: true };
    case 'ArrowUp':
      focusAt(focusedIndex < 0 ? last : Math.max(focusedIndex - 1, 0), event.shiftKey);
      return { handled: true };
    case ' ':
      if (store.focusedId !== null && store.downloads.has(store.focusedId)) {
        store.toggleSelected(store.focusedId, event.shiftKey);
      } else {
        store.setFocusedId(shown[0]);
        store.toggleSelected(shown[0], false);
      }
      return { handled: true };
    case 'Home':
      store.setFocusedId(shown[0]);
      return { handled: true };
    case 'End':
      store.setFocusedId(shown[last]);
      return { handled: true };
    case 'Delete':
    case 'Backspace':
      if (focusedIndex < 0) return { handled: false };
      return { handled: true, removeId: shown[focusedIndex] };
    default:
      return { handled: false };
  }
}
