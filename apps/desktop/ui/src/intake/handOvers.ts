import { create } from 'zustand';
import { isDesktopShell } from '@/bridge/client';
import { commands } from '@/bridge/commands';
import { translate } from '@/i18n/i18n';
import { showToast } from '@/kit/toast';
import { useUiStore } from '@/stores/uiStore';

// No intake pushes another out of its dialog: a browser that hands a
// download over keeps its own copy held until the program says what became
// of it, and a batch review or a stream the user is looking at would be lost
// without a word. Whatever arrives while an add dialog is open waits its
// turn, and a hand-over that leaves the dialog without Start or Cancel goes
// back to the browser.

export type HandOverEnd = 'cancelled' | 'given back';

interface Waiting {
  /** The browser's hand-over id, when a browser holds the download meanwhile. */
  id: string | null;
  /** Until when the browser waits for the user (ms since the epoch), when it said. */
  holdUntil: number | null;
  offer: () => void;
}

const waiting: Waiting[] = [];
/** The hand-over the new-download dialog shows, until Start, Cancel or a close settles it. */
let shown: string | null = null;
let watching = false;
/** Ends the shown hand-over when its browser stops waiting, even a browser that went away. */
let holdTimer: ReturnType<typeof setTimeout> | undefined;
/** Asks the program whether the browser still holds the shown hand-over. */
let heldTimer: ReturnType<typeof setTimeout> | undefined;

/** Between two questions whether the shown hand-over's browser still holds it. */
export const BROWSER_CHECK_MS = 5_000;
let browserCheckMs: number | null = BROWSER_CHECK_MS;

/**
 * `gone`: the browser of the shown hand-over went away: it stopped asking
 * about the download (closed, or stopped), so the program no longer counts on
 * it holding the download, and Start would store nothing. `withdrawn`: the
 * browser took the shown hand-over back, or its hold ran out, and the dialog
 * still shows it for a moment, then as it leaves the screen, until the next
 * opening. The dialog says either. `cancelled`: the withdrawal was the
 * user's cancel in the browser: nothing was downloaded, and the dialog says
 * that instead.
 */
export const useHandOverBrowser = create<{ gone: boolean; withdrawn: boolean; cancelled: boolean }>()(() => ({
  gone: false,
  withdrawn: false,
  cancelled: false,
}));

/**
 * How long a dialog whose hand-over the browser took back stays, saying so
 * and taking no click, before the next intake may show: a click already on
 * its way lands on what the user saw, not on a download swapped in under it.
 */
export const WITHDRAWN_PAUSE_MS = 1_000;
let withdrawnTimer: ReturnType<typeof setTimeout> | undefined;

/** Raised at each showing, so that an answer for an earlier one changes nothing. */
let showing = 0;

/**
 * The dialog shows what waited its turn, in place of a dialog that has just
 * left: a click meant for that one, even its Cancel, may land on this one.
 */
let inPlaceOfAnother = false;

function watchBrowser(id: string, run: number): void {
  if (browserCheckMs === null) return;
  const current = () => run === showing && shown === id;
  heldTimer = setTimeout(() => {
    if (!current()) return;
    commands.getHandOver(id).then(
      (state) => {
        if (!current()) return;
        useHandOverBrowser.setState({ gone: !state.browser_holds });
        watchBrowser(id, run);
      },
      (error: unknown) => {
        console.error('[HandOver] Failed to ask about', id, (error as Error).message);
        if (current()) watchBrowser(id, run);
      },
    );
  }, browserCheckMs);
}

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
    // A dialog whose hand-over the browser took back kept saying so until it
    // left the screen; the next one opens without it.
    if (!before.showNewDownloadDialog && now.showNewDownloadDialog) useHandOverBrowser.setState({ withdrawn: false });
    if (!closed || dialogOpen()) return;
    inPlaceOfAnother = false;
    if (shown !== null) {
      // Closed by anything but the dialog's own choices: the browser keeps it.
      const id = shown;
      show(null, null);
      report(id, 'given back');
    }
    // After the closing render, so the next one opens a fresh dialog.
    setTimeout(offerNext, 0);
  });
}

function show(id: string | null, holdUntil: number | null, inPlace = false): void {
  clearTimeout(holdTimer);
  holdTimer = undefined;
  clearTimeout(heldTimer);
  heldTimer = undefined;
  clearTimeout(withdrawnTimer);
  withdrawnTimer = undefined;
  useHandOverBrowser.setState({ gone: false, withdrawn: false, cancelled: false });
  shown = id;
  inPlaceOfAnother = inPlace;
  showing++;
  if (id !== null && isDesktopShell()) watchBrowser(id, showing);
  if (id === null || holdUntil === null) return;
  // A browser closed meanwhile never withdraws: the dialog must not offer,
  // past the hold, a download the program may no longer take.
  armHold(id, holdUntil);
}

/**
 * A timer's delay is a 32-bit count of milliseconds: a longer one fires at
 * once. A hold may end weeks ahead, so the timer is armed again in steps
 * until the hold's end is within reach.
 */
export const LONGEST_TIMER_MS = 2 ** 31 - 1;

function armHold(id: string, holdUntil: number): void {
  const left = holdUntil - Date.now();
  holdTimer = setTimeout(
    () => {
      if (shown !== id) return;
      if (left > LONGEST_TIMER_MS) return armHold(id, holdUntil);
      report(id, 'given back');
      leaveShown('hold');
    },
    Math.min(LONGEST_TIMER_MS, Math.max(0, left)),
  );
}

function offerNext(): void {
  if (dialogOpen()) return;
  const next = waiting.shift();
  if (!next) return;
  show(next.id, next.holdUntil, true);
  next.offer();
}

/**
 * Shows an intake now, or after the dialogs open before it: every intake (a
 * browser's hand-over, a stream, pasted, dropped or linked addresses) waits
 * behind any open add dialog and behind those that came before it.
 */
export function offerIntake(id: string | null, offer: () => void, holdUntil: number | null = null): void {
  watchDialogs();
  const mustWait = shown !== null || waiting.length > 0 || dialogOpen();
  if (mustWait) {
    waiting.push({ id, holdUntil, offer });
    if (!dialogOpen()) setTimeout(offerNext, 0);
    return;
  }
  show(id, holdUntil);
  offer();
}

export type AddDialog = 'showNewDownloadDialog' | 'showBatchImportDialog';

/** The add dialogs the user asked for that wait their turn, each waiting once. */
const askedFor = new Set<AddDialog>();

/**
 * New download or Batch import asked for by the user (the menu bar, the tray,
 * Ctrl+N) waits its turn as every intake does: over a browser's hand-over or
 * a batch review it opened a second dialog, or, from the key, nothing at all.
 * The dialog asked for, already open with nothing handed over in it, is
 * there; one already waiting is not asked for again, so that a second press
 * made while nothing seemed to happen does not open it twice in a row.
 */
export function askForAddDialog(which: AddDialog): void {
  const ui = useUiStore.getState();
  if ((ui[which] && shown === null) || askedFor.has(which)) return;
  askedFor.add(which);
  offerIntake(null, () => {
    askedFor.delete(which);
    if (which === 'showNewDownloadDialog') useUiStore.getState().setShowNewDownloadDialog(true);
    else useUiStore.getState().setShowBatchImportDialog(true);
  });
}

/** The hand-over the dialog shows, or null. */
export function shownHandOver(): string | null {
  return shown;
}

/** Whether the dialog shows an intake that waited behind another dialog, which has just left. */
export function shownInPlaceOfAnother(): boolean {
  return inPlaceOfAnother;
}

/** Start: the add command settles it ("taken" once the record is stored). */
export function takeShownHandOver(): string | null {
  const id = shown;
  show(null, null);
  return id;
}

/**
 * Cancel ("cancelled"), or "Download in the browser", Escape and the close
 * button ("given back"): said to the program, then the dialog closes.
 */
export function endShownHandOver(outcome: HandOverEnd): void {
  const id = shown;
  show(null, null);
  if (id !== null) report(id, outcome);
  useUiStore.getState().setShowNewDownloadDialog(false);
}

/**
 * Start or "Download later" once the browser went away: the program would
 * store nothing, so the download goes back to the browser, and the user is
 * told so as the dialog said, not as a failure.
 */
export function giveBackToGoneBrowser(): void {
  endShownHandOver('given back');
  showToast('info', translate('toasts.handOverHoldOver'), { description: translate('toasts.handOverHoldOverDesc'), always: true });
}

/** A failed Start: the program stored nothing, so the browser keeps the download. */
export function giveBackHandOver(id: string): void {
  report(id, 'given back');
}

/**
 * The browser stopped waiting and took the download back, or the user
 * cancelled it in the browser ("cancelled"): its hand-over leaves its place
 * in line, so that nobody starts it a second time here. A dialog that shows
 * it says so, takes no click for a moment, then closes and lets the next
 * intake show.
 */
export function handOverWithdrawn(payload: unknown): void {
  if (payload === null || typeof payload !== 'object') return;
  const { id, outcome } = payload as Record<string, unknown>;
  if (typeof id !== 'string') return;
  const at = waiting.findIndex((entry) => entry.id === id);
  if (at >= 0) waiting.splice(at, 1);
  if (shown !== id) return;
  leaveShown(outcome === 'cancelled' ? 'cancelled' : 'browser');
}

/**
 * The shown hand-over's hold ended, by the browser's word or by the page's
 * own timer at the hold's end, whichever came first (the other then finds
 * nothing shown): the dialog says the browser has it, takes no click for
 * its moment, then closes, and what it said stays as a toast (no setting
 * hides why a dialog closed under the user's hands). Before, the page's
 * timer closed the dialog at once, and the next one stood under a click
 * aimed at the first one's Start.
 */
function leaveShown(by: 'browser' | 'cancelled' | 'hold'): void {
  show(null, null);
  useHandOverBrowser.setState({ withdrawn: true, cancelled: by === 'cancelled' });
  withdrawnTimer = setTimeout(() => {
    withdrawnTimer = undefined;
    // Still withdrawn: the dialog says so, its buttons unavailable, until it
    // has left the screen; the next opening clears it.
    useUiStore.getState().setShowNewDownloadDialog(false);
    if (by === 'cancelled') {
      showToast('info', translate('toasts.handOverCancelledInBrowser'), {
        description: translate('toasts.handOverCancelledInBrowserDesc'),
        always: true,
      });
    } else if (by === 'browser') {
      showToast('info', translate('toasts.handOverWithdrawn'), { description: translate('toasts.handOverWithdrawnDesc'), always: true });
    } else {
      showToast('info', translate('toasts.handOverHoldOver'), { description: translate('toasts.handOverHoldOverDesc'), always: true });
    }
  }, WITHDRAWN_PAUSE_MS);
}

/** Tests only: forgets every hand-over; `checkBrowser` false asks nothing of the browser's hold. */
export function resetHandOvers({ checkBrowser = true } = {}): void {
  browserCheckMs = checkBrowser ? BROWSER_CHECK_MS : null;
  waiting.length = 0;
  askedFor.clear();
  show(null, null);
}
