import { isDesktopShell } from '@/bridge/client';
import { commands } from '@/bridge/commands';
import { useUiStore } from '@/stores/uiStore';

// A browser that hands a download over keeps its own copy held until the
// program says what became of it, so no intake may push a hand-over out of
// the dialog: whatever arrives while one is shown waits its turn, and a
// hand-over that leaves the dialog without Start or Cancel goes back to the
// browser.

export type HandOverEnd = 'cancelled' | 'given_back';

interface Waiting {
  /** The browser's hand-over id, when a browser holds the download meanwhile. */
  id: string | null;
  offer: () => void;
}

const waiting: Waiting[] = [];
/** The hand-over the new-download dialog shows, until Start, Cancel or a close settles it. */
let shown: string | null = null;
let watching = false;

function dialogOpen(): boolean {
  const ui = useUiStore.getState();
  return ui.showNewDownloadDialog || ui.showBatchImportDialog;
}

function report(id: string, outcome: HandOverEnd): void {
  if (!isDesktopShell()) return;
  commands.settleHandOver(id, outcome).catch((error: unknown) => {
    console.error('[HandOver] Failed to report', outcome, (error as Error).message);
  });
}

function watchDialogs(): void {
  if (watching) return;
  watching = true;
  useUiStore.subscribe((now, before) => {
    const closed =
      (before.showNewDownloadDialog && !now.showNewDownloadDialog) ||
      (before.showBatchImportDialog && !now.showBatchImportDialog);
    if (!closed || dialogOpen()) return;
    if (shown !== null) {
      // Closed by anything but the dialog's own choices: the browser keeps it.
      const id = shown;
      shown = null;
      report(id, 'given_back');
    }
    // After the closing render, so the next one opens a fresh dialog.
    setTimeout(offerNext, 0);
  });
}

function offerNext(): void {
  if (dialogOpen()) return;
  const next = waiting.shift();
  if (!next) return;
  shown = next.id;
  next.offer();
}

/**
 * Shows an intake now, or after the dialogs open before it: a browser's
 * hand-over (an `id`) waits behind any open dialog; any other intake waits
 * only behind a dialog that shows a hand-over.
 */
export function offerIntake(id: string | null, offer: () => void): void {
  watchDialogs();
  const mustWait = shown !== null || waiting.length > 0 || (id !== null && dialogOpen());
  if (mustWait) {
    waiting.push({ id, offer });
    if (!dialogOpen()) setTimeout(offerNext, 0);
    return;
  }
  shown = id;
  offer();
}

/** The hand-over the dialog shows, or null. */
export function shownHandOver(): string | null {
  return shown;
}

/** Start: the add command settles it ("taken" once the record is stored). */
export function takeShownHandOver(): string | null {
  const id = shown;
  shown = null;
  return id;
}

/** Cancel or "Download in the browser": said to the program, then the dialog closes. */
export function endShownHandOver(outcome: HandOverEnd): void {
  const id = shown;
  shown = null;
  if (id !== null) report(id, outcome);
  useUiStore.getState().setShowNewDownloadDialog(false);
}

/** A failed Start: the program stored nothing, so the browser keeps the download. */
export function giveBackHandOver(id: string): void {
  report(id, 'given_back');
}

/** The browser stopped waiting: its hand-over leaves the dialog or its place in line. */
export function handOverWithdrawn(payload: unknown): void {
  if (payload === null || typeof payload !== 'object') return;
  const id = (payload as Record<string, unknown>).id;
  if (typeof id !== 'string') return;
  const at = waiting.findIndex((entry) => entry.id === id);
  if (at >= 0) waiting.splice(at, 1);
  if (shown === id) {
    shown = null;
    useUiStore.getState().setShowNewDownloadDialog(false);
  }
}

/** Tests only: forgets every hand-over. */
export function resetHandOvers(): void {
  waiting.length = 0;
  shown = null;
}
