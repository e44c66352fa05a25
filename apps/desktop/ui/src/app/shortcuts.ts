import { isDesktopShell } from '@/bridge/client';
import { webview } from '@/bridge/facilities';
import { translate } from '@/i18n/i18n';
import { askForAddDialog } from '@/intake/handOvers';
import { intakeClipboardLinks } from '@/intake/routes';
import { showToast } from '@/kit/toast';
import { shownDownloadIds } from '@/downloads/shownDownloads';
import { useDownloadsStore } from '@/stores/downloadsStore';
import { useSettingsStore } from '@/stores/settingsStore';
import { useUiStore } from '@/stores/uiStore';

interface Shortcut {
  key: string;
  ctrl?: boolean;
  shift?: boolean;
  alt?: boolean;
  /** False when the shortcut does not exist in the current state. */
  available?: () => boolean;
  /**
   * Also taken while the add dialogs are open, from any of their fields:
   * what it asks for waits its turn behind them.
   */
  overAddDialogs?: boolean;
  run: () => void;
}

function openRemoveSelected(): void {
  if (useDownloadsStore.getState().selectedIds.size > 0) useUiStore.getState().setShowBulkDeleteDialog(true);
}

async function toggleDevtools(): Promise<void> {
  try {
    await webview.toggleDevtools();
    showToast('success', translate('toasts.toggledDevtools'));
  } catch (error) {
    console.error('[Shortcuts] Failed to toggle DevTools:', (error as Error).message);
    showToast('error', translate('toasts.toggleDevtoolsFailed'));
  }
}

export const SHORTCUTS: readonly Shortcut[] = [
  { key: 'n', ctrl: true, overAddDialogs: true, run: () => askForAddDialog('showNewDownloadDialog') },
  { key: 'i', ctrl: true, shift: true, run: () => useUiStore.getState().setShowBatchImportDialog(true) },
  { key: ',', ctrl: true, run: () => useUiStore.getState().setShowSettingsDialog(true) },
  { key: 'j', ctrl: true, run: () => useUiStore.getState().setShowQueueManagerDialog(true) },
  { key: 'a', ctrl: true, run: () => useDownloadsStore.getState().selectAll(shownDownloadIds()) },
  { key: 'Escape', run: () => useDownloadsStore.getState().clearSelection() },
  { key: 'v', ctrl: true, run: () => void intakeClipboardLinks() },
  { key: 'Delete', run: openRemoveSelected },
  { key: 'Backspace', run: openRemoveSelected },
  {
    key: 'd',
    ctrl: true,
    alt: true,
    available: () => isDesktopShell() && useSettingsStore.getState().settings.dev_mode,
    run: () => void toggleDevtools(),
  },
];

function focusIsEditable(): boolean {
  const active = document.activeElement;
  if (!(active instanceof HTMLElement)) return false;
  return active instanceof HTMLInputElement || active instanceof HTMLTextAreaElement || active.isContentEditable;
}

/** A dialog or alert dialog is on screen: page-wide commands then stay out of its way. */
export function dialogIsOpen(): boolean {
  return document.querySelector('[role="dialog"], [role="alertdialog"]') !== null;
}

const ADD_DIALOGS = '[data-dialog="new-download"], [data-dialog="batch-import"]';

/**
 * Every dialog open is an add dialog (a browser's hand-over, a batch review):
 * the user, busy with one, may ask for the next, as the menu bar lets them.
 */
function onlyAddDialogsOpen(): boolean {
  const open = [...document.querySelectorAll('[role="dialog"], [role="alertdialog"]')];
  return open.length > 0 && open.every((dialog) => dialog.matches(ADD_DIALOGS));
}

function matches(shortcut: Shortcut, event: KeyboardEvent): boolean {
  const sameKey =
    shortcut.key.length === 1 ? shortcut.key.toLowerCase() === event.key.toLowerCase() : shortcut.key === event.key;
  return (
    sameKey &&
    !!shortcut.shift === event.shiftKey &&
    !!shortcut.alt === event.altKey &&
    !!shortcut.ctrl === (event.ctrlKey || event.metaKey)
  );
}

// A dialog closes on Escape from a capturing listener on the document, so by
// the time that key bubbles up to the window the dialog is already gone.
// Whether one was open is therefore noted as the key starts on its way.
const pressedDuringDialog = new WeakSet<KeyboardEvent>();

function noteOpenDialog(event: KeyboardEvent): void {
  if (dialogIsOpen()) pressedDuringDialog.add(event);
}

/** The window's key-down listener for the page-wide shortcuts. */
export function handleShortcutKey(event: KeyboardEvent): void {
  const overAddDialogs = onlyAddDialogsOpen();
  if (!overAddDialogs && (focusIsEditable() || dialogIsOpen() || pressedDuringDialog.has(event))) return;
  const shortcut = SHORTCUTS.find(
    (s) => matches(s, event) && (!overAddDialogs || s.overAddDialogs) && (s.available?.() ?? true),
  );
  if (!shortcut) return;
  event.preventDefault();
  shortcut.run();
}

/** Puts the page-wide shortcuts on the window; returns their removal. */
export function installShortcuts(): () => void {
  window.addEventListener('keydown', noteOpenDialog, true);
  window.addEventListener('keydown', handleShortcutKey);
  return () => {
    window.removeEventListener('keydown', noteOpenDialog, true);
    window.removeEventListener('keydown', handleShortcutKey);
  };
}
