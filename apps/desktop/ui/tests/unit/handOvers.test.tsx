import { readFileSync } from 'node:fs';
import path from 'node:path';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import { BatchImportDialog } from '@/add/BatchImportDialog';
import { SAVED_NAMES_WAIT_MS } from '@/add/batchSavedNames';
import { installShortcuts } from '@/app/shortcuts';
import { NewDownloadDialog } from '@/add/NewDownloadDialog';
import {
  BROWSER_CHECK_MS,
  handOverWithdrawn,
  intakeDroppedUrls,
  intakeSetDownloadUrl,
  pendingBatchUrls,
  pendingDialogUrls,
  WITHDRAWN_PAUSE_MS,
  intakePastedUrls,
  intakeShowBatchDownloadDialog,
  intakeShowNewDownloadDialog,
  resetHandOvers,
  shownHandOver,
  useHandOverBrowser,
} from '@/intake';
import * as toast from '@/kit/toast';
import { useUiStore } from '@/stores';
import { fakeCalls, installFakeBridge, uninstallFakeBridge } from '../support/fakeBridge';
import { SETTLED_AFTER_MS } from '../support/pageData';
import { NoLayoutObserver } from '../support/noLayoutObserver';

// A browser that hands a download over holds its own copy until the program
// says what became of it: these cases check that no intake pushes a
// hand-over out of the dialog, and that each of the dialog's ways out says
// its end to the program.

const initialUi = useUiStore.getState();

const handOver = (n: number) => ({
  url: `https://files.test/${n}.bin`,
  referrer: 'https://files.test/list',
  cookies: 'sid=1',
  filename: null,
  media_master_url: null,
  media_protocol: null,
  handover_id: `00000000-0000-4000-8000-00000000000${n}`,
});
const idOf = (n: number) => handOver(n).handover_id;

const ui = () => useUiStore.getState();
const settled = () =>
  fakeCalls()
    .filter((c) => c.name === 'settle_hand_over')
    .map((c) => [c.args.id, c.args.outcome]);
const added = () =>
  fakeCalls()
    .filter((c) => c.name === 'add_download')
    .map((c) => [c.args.url, c.args.handover_id]);

// jsdom has no PointerEvent: without one a pointer event carries no button,
// and the dialog reads any click beside it as a right click.
class MousePointerEvent extends MouseEvent {
  readonly pointerType = 'mouse';
}

beforeEach(() => {
  vi.stubGlobal('ResizeObserver', NoLayoutObserver);
  vi.stubGlobal('PointerEvent', MousePointerEvent);
  vi.useFakeTimers();
  useUiStore.setState(initialUi, true);
  resetHandOvers();
  // What a case offered with no dialog drawn to take it stays in the slots.
  pendingDialogUrls.take();
  pendingBatchUrls.take();
  installFakeBridge(window);
  vi.spyOn(toast, 'showToast').mockImplementation(() => undefined);
  for (const level of ['info', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => undefined);
});
afterEach(() => {
  uninstallFakeBridge(window);
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

async function settle(ms = 1_000) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

describe('the intake queue', () => {
  it('offers hand-overs that arrive while one is shown in turn, each once', async () => {
    intakeShowNewDownloadDialog(handOver(1));
    vi.advanceTimersByTime(500);
    intakeShowNewDownloadDialog(handOver(2));
    expect([ui().showNewDownloadDialog, shownHandOver()]).toEqual([true, idOf(1)]);

    act(() => ui().setShowNewDownloadDialog(false));
    await settle(0);
    expect([ui().showNewDownloadDialog, shownHandOver()]).toEqual([true, idOf(2)]);
    // The first left without Start or Cancel: the browser keeps it.
    expect(settled()).toEqual([[idOf(1), 'given back']]);

    act(() => ui().setShowNewDownloadDialog(false));
    await settle(0);
    expect([ui().showNewDownloadDialog, shownHandOver()]).toEqual([false, null]);
  });

  it.each<[string, () => void]>([
    ['a typed address', () => ui().routeUrlIntake(1)],
    ['a batch of links', () => intakeShowBatchDownloadDialog(['https://a.test/1', 'https://a.test/2'])],
  ])('lets a hand-over wait behind a dialog open with %s', async (_name, open) => {
    act(open);
    const before = ui().urlIntakeNonce;
    intakeShowNewDownloadDialog(handOver(1));
    expect([ui().urlIntakeNonce, shownHandOver()]).toEqual([before, null]);
    act(() => {
      ui().setShowNewDownloadDialog(false);
      ui().setShowBatchImportDialog(false);
    });
    await settle(0);
    expect([ui().showNewDownloadDialog, shownHandOver()]).toEqual([true, idOf(1)]);
  });

  it('keeps pasted links and batches behind a shown hand-over', async () => {
    intakeShowNewDownloadDialog(handOver(1));
    const nonce = ui().urlIntakeNonce;
    const paste = new Event('paste') as ClipboardEvent;
    Object.defineProperty(paste, 'clipboardData', { value: { getData: (f: string) => (f === 'text/plain' ? 'https://b.test/x' : '') } });
    intakePastedUrls(paste);
    intakeShowBatchDownloadDialog(['https://a.test/1', 'https://a.test/2']);
    expect([ui().urlIntakeNonce, ui().showBatchImportDialog, shownHandOver()]).toEqual([nonce, false, idOf(1)]);
  });

  it('drops a hand-over its browser withdrew, shown or waiting, without answering for it', async () => {
    intakeShowNewDownloadDialog(handOver(1));
    intakeShowNewDownloadDialog(handOver(2));
    intakeShowNewDownloadDialog(handOver(3));
    act(() => handOverWithdrawn({ id: idOf(2), outcome: 'given back' }));
    expect(toast.showToast).not.toHaveBeenCalled();
    act(() => handOverWithdrawn({ id: idOf(1), outcome: 'given back' }));
    // Its dialog stays a moment, holding nothing, before the next shows.
    await settle(WITHDRAWN_PAUSE_MS - 1);
    expect([ui().showNewDownloadDialog, shownHandOver()]).toEqual([true, null]);
    await settle(1);
    // The shown one says, once gone, why it went: the browser has the file.
    expect(toast.showToast).toHaveBeenCalledWith('info', 'The browser took the download back', expect.anything());
    await settle(1); // the next offer follows the closing render
    expect([ui().showNewDownloadDialog, shownHandOver()]).toEqual([true, idOf(3)]);
    expect(settled()).toEqual([]);
  });

  it('gives a hand-over back at its hold, even with no word from its browser, and says why', async () => {
    const holdUntil = Date.now() + 60_000;
    intakeShowNewDownloadDialog({ ...handOver(1), hold_until: holdUntil });
    intakeShowNewDownloadDialog({ ...handOver(2), hold_until: holdUntil + 60_000 });
    await settle(59_000);
    expect([ui().showNewDownloadDialog, shownHandOver()]).toEqual([true, idOf(1)]);
    await settle(1_000);
    expect(settled()).toEqual([[idOf(1), 'given back']]);
    // The dialog stays its moment, saying the browser has it, as when the browser withdraws it first.
    expect([ui().showNewDownloadDialog, shownHandOver(), useHandOverBrowser.getState().withdrawn]).toEqual([true, null, true]);
    expect(toast.showToast).not.toHaveBeenCalled();
    await settle(WITHDRAWN_PAUSE_MS);
    expect(toast.showToast).toHaveBeenCalledWith('info', 'The download went back to the browser', expect.anything());
    await settle(1); // the next offer follows the closing render
    // The next one keeps its own hold.
    expect([ui().showNewDownloadDialog, shownHandOver()]).toEqual([true, idOf(2)]);
    await settle(57_000);
    expect(shownHandOver()).toBe(idOf(2));
  });

  // The page's timer for the hold and the browser's withdrawal race: the
  // dialog says the browser has the download whichever side ends it first,
  // and the later word changes nothing.
  it.each([
    ['the browser withdraws it first', -20],
    ['the hold runs out first', 20],
  ])('says the browser has it, once, when %s', async (_name, browserAfter) => {
    const holdUntil = Date.now() + 10_000;
    intakeShowNewDownloadDialog({ ...handOver(1), hold_until: holdUntil });
    intakeShowNewDownloadDialog({ ...handOver(2), hold_until: holdUntil + 60_000 });
    await settle(10_000 + Math.min(0, browserAfter));
    if (browserAfter < 0) act(() => handOverWithdrawn({ id: idOf(1), outcome: 'given back' }));
    await settle(Math.abs(browserAfter));
    if (browserAfter > 0) act(() => handOverWithdrawn({ id: idOf(1), outcome: 'given back' }));
    expect([ui().showNewDownloadDialog, shownHandOver(), useHandOverBrowser.getState().withdrawn]).toEqual([true, null, true]);
    await settle(WITHDRAWN_PAUSE_MS);
    await settle(1);
    expect([ui().showNewDownloadDialog, shownHandOver(), vi.mocked(toast.showToast).mock.calls.length]).toEqual([true, idOf(2), 1]);
    // Given back by the page only when its own timer ended the hold.
    expect(settled()).toEqual(browserAfter < 0 ? [] : [[idOf(1), 'given back']]);
  });

  // A timer's delay is 32 bits of milliseconds; the API takes holds up to
  // 2^63-1, and a longer delay would fire at once (fake timers do the same).
  it.each([
    ['just past a timer', 2 ** 31 + 1_000],
    ['forty days', 40 * 86_400_000],
  ])('holds a hand-over %s ahead until its end, not a moment less', async (_name, ms) => {
    // Weeks of questions whether the browser still holds it are beside the point here.
    resetHandOvers({ checkBrowser: false });
    intakeShowNewDownloadDialog({ ...handOver(1), hold_until: Date.now() + ms });
    await settle(2 ** 31 - 1);
    await settle(ms - (2 ** 31 - 1) - 1_000);
    expect([ui().showNewDownloadDialog, shownHandOver(), settled()]).toEqual([true, idOf(1), []]);
    await settle(1_000);
    expect([shownHandOver(), settled()]).toEqual([null, [[idOf(1), 'given back']]]);
    await settle(WITHDRAWN_PAUSE_MS);
    expect(ui().showNewDownloadDialog).toBe(false);
  });

  it('keeps a hand-over whose hold is past what a number holds exactly for as long as the dialog is open', async () => {
    resetHandOvers({ checkBrowser: false });
    intakeShowNewDownloadDialog({ ...handOver(1), hold_until: 2 ** 63 - 1 });
    await settle(2 ** 31);
    expect([shownHandOver(), settled()]).toEqual([idOf(1), []]);
  });
});

// A stream as the extension's popup sends it: no browser holds it meanwhile.
const popupStream = {
  cookies: null,
  filename: 'Film.ts',
  media_master_url: 'https://video.test/film/master.m3u8',
  media_page_title: 'Film',
  media_protocol: 'hls',
  referrer: 'https://video.test/watch',
  url: 'https://video.test/film/master.m3u8',
  variant_index: 1,
};
const links = (n: number, host = 'files.test') => Array.from({ length: n }, (_, i) => `https://${host}/part-${i}.bin`);
const pasted = (text: string) => {
  const paste = new Event('paste') as ClipboardEvent;
  Object.defineProperty(paste, 'clipboardData', { value: { getData: (f: string) => (f === 'text/plain' ? text : '') } });
  return paste;
};

describe('every intake waits its turn', () => {
  it('lets a stream from the popup wait behind a review of 60 links, then adds all of them and the stream', async () => {
    render(
      <>
        <BatchImportDialog />
        <NewDownloadDialog />
      </>,
    );
    const batch = links(60);
    act(() => intakeShowBatchDownloadDialog({ urls: batch, referrer: 'https://files.test/list' }));
    await settle();
    const addAll = () => screen.getByRole('button', { name: /add 60/i });
    expect([ui().showBatchImportDialog, addAll().hasAttribute('disabled')]).toEqual([true, false]);

    act(() => intakeShowNewDownloadDialog(popupStream));
    await settle();
    expect([ui().showBatchImportDialog, ui().showNewDownloadDialog]).toEqual([true, false]);

    fireEvent.click(addAll());
    await settle();
    await settle(1);
    expect([ui().showBatchImportDialog, ui().showNewDownloadDialog]).toEqual([false, true]);
    expect(screen.getByRole<HTMLInputElement>('textbox', { name: /url/i }).value).toBe(popupStream.url);
    await settle(SETTLED_AFTER_MS);
    fireEvent.click(screen.getByRole('button', { name: /start download/i }));
    await settle();

    const batchAdds = fakeCalls().filter((c) => c.name === 'add_downloads_batch');
    expect(batchAdds.flatMap((c) => (c.args.downloads as Array<{ url: string }>).map((d) => d.url))).toEqual(batch);
    expect(fakeCalls().filter((c) => c.name === 'start_media_download').map((c) => c.args.master_url)).toEqual([popupStream.url]);
    expect(ui().showNewDownloadDialog).toBe(false);
  });

  // Each way a link comes in, over each dialog it might have replaced, with
  // what the opener left in the slots for its dialog: [single, batch].
  const openers: Array<[string, () => void, [string[], string[]]]> = [
    ['a batch review', () => intakeShowBatchDownloadDialog(links(3, 'review.test')), [[], links(3, 'review.test')]],
    ['New download', () => ui().setShowNewDownloadDialog(true), [[], []]],
    ["a popup stream's dialog", () => intakeShowNewDownloadDialog(popupStream), [[popupStream.url], []]],
    ['a browser hand-over', () => intakeShowNewDownloadDialog(handOver(1)), [[handOver(1).url], []]],
  ];
  const intakes: Array<[string, () => void, 'dialog' | 'batch', string[]]> = [
    ['a popup stream', () => intakeShowNewDownloadDialog(popupStream), 'dialog', [popupStream.url]],
    ['a paste', () => intakePastedUrls(pasted('https://paste.test/a.bin')), 'dialog', ['https://paste.test/a.bin']],
    ['a drop', () => intakeDroppedUrls(links(2, 'drop.test')), 'batch', links(2, 'drop.test')],
    ['a link scheme', () => intakeSetDownloadUrl('https://scheme.test/a.bin'), 'dialog', ['https://scheme.test/a.bin']],
    ['a deep link', () => intakeShowNewDownloadDialog('https://deep.test/a.bin'), 'dialog', ['https://deep.test/a.bin']],
    ["a browser's batch", () => intakeShowBatchDownloadDialog(links(2, 'batch.test')), 'batch', links(2, 'batch.test')],
    ['a browser hand-over', () => intakeShowNewDownloadDialog(handOver(2)), 'dialog', [handOver(2).url]],
  ];
  describe.each(openers)('over %s', (_dialog, open, given) => {
    it.each(intakes)('%s waits until it closes, then shows', async (_intake, arrive, kind, urls) => {
      act(open);
      const before = { ...ui() };
      arrive();
      const { showNewDownloadDialog, showBatchImportDialog, urlIntakeNonce } = ui();
      expect({ showNewDownloadDialog, showBatchImportDialog, urlIntakeNonce }).toEqual({
        showNewDownloadDialog: before.showNewDownloadDialog,
        showBatchImportDialog: before.showBatchImportDialog,
        urlIntakeNonce: before.urlIntakeNonce,
      });
      // What the open dialog was given is still its own.
      expect([pendingDialogUrls.take(), pendingBatchUrls.take()]).toEqual(given);
      act(() => {
        ui().setShowNewDownloadDialog(false);
        ui().setShowBatchImportDialog(false);
      });
      await settle(1);
      expect([ui().showNewDownloadDialog, ui().showBatchImportDialog]).toEqual([kind === 'dialog', kind === 'batch']);
      expect(kind === 'dialog' ? pendingDialogUrls.take() : pendingBatchUrls.take()).toEqual(urls);
    });
  });
});

describe("the dialog's ways out of a hand-over", () => {
  const openWith = async (payload: unknown) => {
    render(<NewDownloadDialog />);
    act(() => intakeShowNewDownloadDialog(payload));
    await settle(SETTLED_AFTER_MS);
  };
  const button = (name: RegExp) => screen.getByRole('button', { name });

  it.each<[string, () => void, string | null]>([
    ['Cancel', () => fireEvent.click(button(/^cancel$/i)), 'cancelled'],
    // Dismissing the window is no choice to drop the download: the browser keeps it.
    ['Escape', () => fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' }), 'given back'],
    ['the close button', () => fireEvent.click(button(/^close$/i)), 'given back'],
    ['"Download in the browser"', () => fireEvent.click(button(/download in the browser/i)), 'given back'],
  ])('%s closes the dialog and says its end', async (_name, act_, outcome) => {
    await openWith(handOver(1));
    act(act_);
    await settle();
    expect(ui().showNewDownloadDialog).toBe(false);
    expect(settled()).toEqual([[idOf(1), outcome]]);
    expect(added()).toEqual([]);
  });

  // Leaving never waits: only the buttons that act on the download settle.
  it.each<[string, () => void, string]>([
    ['Cancel', () => fireEvent.click(button(/^cancel$/i)), 'cancelled'],
    ['Escape', () => fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' }), 'given back'],
  ])('%s works at once, while Start still takes no click', async (_name, leave, outcome) => {
    render(<NewDownloadDialog />);
    act(() => intakeShowNewDownloadDialog(handOver(1)));
    await settle(100);
    expect(button(/start download/i).getAttribute('aria-disabled')).toBe('true');
    fireEvent.click(button(/start download/i));
    act(leave);
    await settle();
    expect([ui().showNewDownloadDialog, settled(), added()]).toEqual([false, [[idOf(1), outcome]], []]);
  });

  // The next hand-over takes the place of one the browser took back, under
  // clicks meant for that one: its Cancel, which drops a download the user
  // never saw, waits its moment too; the ways that give it back do not.
  it.each<[string, () => void, string, boolean]>([
    ['Cancel', () => fireEvent.click(button(/^cancel$/i)), 'cancelled', false],
    ['Escape', () => fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' }), 'given back', true],
    ['the close button', () => fireEvent.click(button(/^close$/i)), 'given back', true],
    ['"Download in the browser"', () => fireEvent.click(button(/download in the browser/i)), 'given back', true],
  ])('%s, in place of a dialog that just left', async (_name, leave, outcome, atOnce) => {
    await openWith(handOver(1));
    act(() => intakeShowNewDownloadDialog(handOver(2)));
    act(() => handOverWithdrawn({ id: idOf(1), outcome: 'given back' }));
    await settle(WITHDRAWN_PAUSE_MS);
    await settle(1);
    expect(shownHandOver()).toBe(idOf(2));
    act(leave);
    await settle(0);
    expect([ui().showNewDownloadDialog, settled()]).toEqual(atOnce ? [false, [[idOf(2), outcome]]] : [true, []]);
    if (atOnce) return;
    expect(button(/^cancel$/i).getAttribute('aria-disabled')).toBe('true');
    await settle(SETTLED_AFTER_MS);
    act(leave);
    await settle(0);
    expect([ui().showNewDownloadDialog, settled(), added()]).toEqual([false, [[idOf(2), outcome]], []]);
  });

  const clickBeside = () => {
    const overlay = document.querySelector('[data-dialog-overlay]')!;
    fireEvent.pointerDown(overlay, { button: 0 });
    fireEvent.pointerUp(overlay, { button: 0 });
    fireEvent.click(overlay, { button: 0 });
  };

  it('stays open on a click beside it', async () => {
    await openWith(handOver(1));
    clickBeside();
    await settle();
    expect([ui().showNewDownloadDialog, shownHandOver()]).toEqual([true, idOf(1)]);
    expect(settled()).toEqual([]);
  });

  it('stores with Start and leaves the end to the add, then offers the next', async () => {
    await openWith(handOver(1));
    act(() => intakeShowNewDownloadDialog(handOver(2)));
    fireEvent.click(button(/start download/i));
    await settle();
    expect(added()).toEqual([[handOver(1).url, idOf(1)]]);
    expect([ui().showNewDownloadDialog, shownHandOver()]).toEqual([true, idOf(2)]);
    await settle(SETTLED_AFTER_MS);
    fireEvent.click(button(/start download/i));
    await settle();
    expect(added()).toEqual([
      [handOver(1).url, idOf(1)],
      [handOver(2).url, idOf(2)],
    ]);
    expect(settled()).toEqual([]);
  });

  it.each([0, 100, 400])("stores the browser's name when Start comes %i ms after the dialog took clicks", async (ms) => {
    render(<NewDownloadDialog />);
    act(() => intakeShowNewDownloadDialog({ ...handOver(1), url: 'https://files.test/dl?id=42', filename: 'report.pdf' }));
    await settle(SETTLED_AFTER_MS + ms);
    fireEvent.click(button(/start download/i));
    await settle();
    const add = fakeCalls().find((c) => c.name === 'add_download');
    expect(add?.args.probed_info).toEqual({ filename: 'report.pdf' });
  });

  it('says when the browser went away and what Start does then, and Start gives the download back', async () => {
    let holds = true;
    uninstallFakeBridge(window);
    installFakeBridge(window, { answers: { get_hand_over: { fn: () => ({ outcome: 'waiting', browser_holds: holds }) } } });
    await openWith(handOver(1));
    const banner = () => document.querySelector('[data-browser-gone]');
    await settle(BROWSER_CHECK_MS);
    expect(banner()).toBeNull();
    holds = false;
    await settle(BROWSER_CHECK_MS);
    expect(banner()?.textContent).toBe(
      'The browser stopped asking about this download' +
        'It may have been closed: it keeps the download and takes it up again when it starts. “Start download” now saves nothing here and leaves the download to the browser.',
    );
    // Asked about it again, the browser holds it again.
    holds = true;
    await settle(BROWSER_CHECK_MS);
    expect(banner()).toBeNull();
    holds = false;
    await settle(BROWSER_CHECK_MS);
    act(() => intakeShowNewDownloadDialog(handOver(2)));
    fireEvent.click(button(/start download/i));
    await settle(0);
    expect([added(), settled()]).toEqual([[], [[idOf(1), 'given back']]]);
    expect(toast.showToast).toHaveBeenCalledWith('info', 'The download went back to the browser', expect.anything());
    // The next hand-over's browser is counted on until it is found gone.
    await settle(1);
    expect([shownHandOver(), banner()]).toEqual([idOf(2), null]);
  });

  // The browser may take a hand-over back just as it shows, with the user's
  // click already on its way: the click must not start the one shown next.
  it.each([
    ['50 ms after', 50],
    ['50 ms before', -50],
  ])('a Start pressed %s the browser took the shown hand-over back starts nothing', async (_name, clickAfter) => {
    await openWith(handOver(1));
    act(() => intakeShowNewDownloadDialog(handOver(2)));
    const withdraw = () => act(() => handOverWithdrawn({ id: idOf(1), outcome: 'given back' }));
    if (clickAfter > 0) withdraw();
    await settle(Math.abs(clickAfter));
    fireEvent.click(button(/start download/i));
    if (clickAfter < 0) withdraw();
    await settle(WITHDRAWN_PAUSE_MS);
    await settle();
    expect([ui().showNewDownloadDialog, shownHandOver()]).toEqual([true, idOf(2)]);
    expect([added(), settled()]).toEqual([[], []]);
  });

  it('says the browser took the download back, and takes no way out for a moment', async () => {
    await openWith(handOver(1));
    act(() => handOverWithdrawn({ id: idOf(1), outcome: 'given back' }));
    expect(document.querySelector('[data-hand-over-withdrawn]')?.textContent).toBe('The browser took this download back and downloads the file itself.');
    const ways = [/^cancel$/i, /download later/i, /start download/i, /download in the browser/i];
    expect(ways.map((name) => (button(name) as HTMLButtonElement).disabled)).toEqual([true, true, true, true]);
    fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' });
    clickBeside();
    await settle(WITHDRAWN_PAUSE_MS - 1);
    expect(ui().showNewDownloadDialog).toBe(true);
    await settle(1);
    expect([ui().showNewDownloadDialog, settled()]).toEqual([false, []]);
  });

  // The user cancelled the held download in the browser's own list: the
  // dialog says so, not that the browser downloads it, and takes nothing.
  it('says the browser cancelled the download, starts nothing, and says it again once closed', async () => {
    await openWith(handOver(1));
    act(() => handOverWithdrawn({ id: idOf(1), outcome: 'cancelled' }));
    expect(document.querySelector('[data-hand-over-withdrawn]')?.textContent).toBe(
      'This download was cancelled in the browser. Nothing will be downloaded.',
    );
    fireEvent.click(button(/start download/i));
    await settle(WITHDRAWN_PAUSE_MS);
    expect([ui().showNewDownloadDialog, added(), settled()]).toEqual([false, [], []]);
    expect(toast.showToast).toHaveBeenCalledWith('info', 'The download was cancelled in the browser', {
      description: 'Nothing was downloaded.',
      always: true,
    });
    // The next hand-over's dialog says nothing of the cancel.
    act(() => intakeShowNewDownloadDialog(handOver(2)));
    await settle();
    act(() => handOverWithdrawn({ id: idOf(2), outcome: 'given back' }));
    expect(document.querySelector('[data-hand-over-withdrawn]')?.textContent).toBe('The browser took this download back and downloads the file itself.');
  });

  it('offers no browser choice, and closes on a click beside it, for an address nobody holds', async () => {
    await openWith({ url: 'https://files.test/typed.bin' });
    expect(screen.queryByRole('button', { name: /download in the browser/i })).toBeNull();
    clickBeside();
    await settle();
    expect(ui().showNewDownloadDialog).toBe(false);
  });
});

// The engine's table of files it is asked to name: its own test asks the
// engine and adds each file with the name answered, and the file is saved
// as answered. Here the dialog and the batch review ask the same questions
// (a browser's name cleaned as the engine cleans it), show what the answer
// says the file is saved as, and send the name it says to send.
interface File {
  names: string[];
  url: string;
  alone?: boolean;
}
interface Answer {
  name: string;
  saved_as: string;
}
interface Case {
  label: string;
  files: File[];
  answers: Answer[];
}
const table = JSON.parse(
  readFileSync(path.join(import.meta.dirname, '../../../../../tests/apps/desktop/commands/saved-name-cases.json'), 'utf8'),
) as { cases: Case[] };

/**
 * The engine, answering each file of a case the table knows: a question
 * whose first name is not the name the engine sends (a name the page did
 * not clean as the engine does) or whose batch differs gets no such answer.
 */
function engineAnswer(args: Record<string, unknown>): Answer[] {
  const asked = args.files as File[];
  return asked.map((file) => {
    for (const c of table.cases) {
      const index = c.files.findIndex((known) => known.url === file.url);
      if (index < 0) continue;
      const answer = c.answers[index];
      const sameBatch = c.files.length === 1 || asked.length === c.files.length;
      const sameRole = Boolean(c.files[index].alone) === Boolean(file.alone);
      if (file.names[0] === answer.name && sameBatch && sameRole) return answer;
    }
    return { name: `unknown ${file.names.join('|')}`, saved_as: `unknown ${file.names.join('|')}` };
  });
}


describe('the name shown before saving is the name saved', () => {
  beforeEach(() => {
    uninstallFakeBridge(window);
    installFakeBridge(window, { answers: { saved_file_names: { fn: engineAnswer } } });
  });

  describe('the new-download dialog shows the name the file is saved under', () => {
    const single = table.cases.filter((c) => c.files.length === 1);

    it.each(single.map((c) => [c.label, c] as const))('%s', async (_label, c) => {
      const [file] = c.files;
      const [answer] = c.answers;
      render(<NewDownloadDialog />);
      // The browser's name is the last; a name before it is one the user typed.
      act(() => intakeShowNewDownloadDialog({ url: file.url, filename: file.names[file.names.length - 1] }));
      await settle();
      if (file.names.length > 1) {
        fireEvent.click(screen.getByRole('button', { name: /rename/i }));
        fireEvent.change(screen.getByLabelText(/file name/i), { target: { value: file.names[0] } });
        await settle();
      }
      const shown = document.querySelector('[data-shown-name]');
      expect(shown?.getAttribute('title')).toBe(answer.saved_as);
      const taken = document.querySelector('[data-name-taken]');
      if (answer.saved_as === answer.name) expect(taken).toBeNull();
      else expect(taken?.textContent).toBe(`This folder already has “\u2068${answer.name}\u2069”: the file will be saved as “\u2068${answer.saved_as}\u2069”.`);

      await settle(SETTLED_AFTER_MS);
      fireEvent.click(screen.getByRole('button', { name: /start download/i }));
      await settle();
      const added = fakeCalls().filter((call) => call.name === 'add_download');
      expect(added.map((call) => (call.args.probed_info as { filename?: string })?.filename)).toEqual([answer.name]);
      expect(ui().showNewDownloadDialog).toBe(false);
    });
  });

  describe('the batch review shows the names the files are saved under', () => {
    const batch = table.cases.filter((c) => c.files.length > 1);
    beforeEach(() => {
      // jsdom lays nothing out: the list is given a window's height.
      vi.spyOn(Element.prototype, 'clientHeight', 'get').mockReturnValue(600);
      vi.spyOn(Element.prototype, 'clientWidth', 'get').mockReturnValue(800);
      vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockReturnValue(45);
    });

    it.each(batch.map((c) => [c.label, c] as const))('%s', async (_label, c) => {
      render(<BatchImportDialog />);
      act(() => intakeShowBatchDownloadDialog(c.files.map((file) => file.url)));
      await settle();
      // An entry the table asks about alone is one the user left out of the add.
      for (const file of c.files.filter((f) => f.alone)) {
        fireEvent.click(document.querySelector(`[data-url="${file.url}"]`)!);
      }
      await settle(SAVED_NAMES_WAIT_MS + 100);
      const rows = c.files.map((file) => document.querySelector(`[data-url="${file.url}"]`)!);
      expect(rows.map((row) => row.querySelector('[data-review-name]')?.textContent)).toEqual(c.answers.map((a) => a.saved_as));
      expect(rows.map((row) => row.querySelector('[data-name-taken]')?.textContent ?? null)).toEqual(
        c.answers.map((a) => (a.saved_as === a.name ? null : `The folder already has “\u2068${a.name}\u2069”`)),
      );
    });
  });
});

// Ctrl+N over a browser's hand-over or a batch review, from the field the
// focus is in, waits its turn as File → New download does: it was lost,
// then and after. Pressed again while it waits, it still opens one dialog.
describe('Ctrl+N over an open intake', () => {
  it.each<[string, () => void, [boolean, boolean]]>([
    ['a hand-over', () => intakeShowNewDownloadDialog(handOver(1)), [true, false]],
    ['a batch review', () => intakeShowBatchDownloadDialog(links(2)), [false, true]],
  ])('over %s waits until it closes, then opens New download, empty, once', async (_name, open, shown) => {
    onTestFinished(installShortcuts());
    render(
      <>
        <BatchImportDialog />
        <NewDownloadDialog />
      </>,
    );
    act(open);
    await settle();
    const focused = document.activeElement!;
    expect([focused.tagName, !!focused.closest('[role="dialog"]')]).toEqual(['INPUT', true]);
    fireEvent.keyDown(focused, { key: 'n', ctrlKey: true });
    fireEvent.keyDown(focused, { key: 'n', ctrlKey: true });
    await settle();
    expect([ui().showNewDownloadDialog, ui().showBatchImportDialog]).toEqual(shown);
    const urlField = () => screen.getByRole<HTMLInputElement>('textbox', { name: /url/i });
    if (shown[0]) expect(urlField().value).toBe(handOver(1).url);

    fireEvent.click(screen.getByRole('button', { name: /^cancel$/i }));
    await settle(1);
    expect([ui().showNewDownloadDialog, ui().showBatchImportDialog, shownHandOver()]).toEqual([true, false, null]);
    expect(urlField().value).toBe('');
    fireEvent.click(screen.getByRole('button', { name: /^cancel$/i }));
    await settle();
    expect([ui().showNewDownloadDialog, ui().showBatchImportDialog]).toEqual([false, false]);
  });
});

// Enter in the address field does what Start does, through the same wait
// after the dialog shows its download: the same add, the same refusals.
describe('Enter in the address field', () => {
  const sent = () =>
    fakeCalls()
      .filter((c) => c.name === 'add_download' || c.name === 'start_media_download')
      .map((c) => [c.name, c.args.url ?? c.args.master_url, c.args.handover_id ?? null]);
  const ways: Array<[string, () => void]> = [
    ['Start', () => fireEvent.click(screen.getByRole('button', { name: /start download/i }))],
    ['Enter', () => fireEvent.keyDown(screen.getByRole('textbox', { name: /url/i }), { key: 'Enter' })],
  ];
  const refusedProbe = {
    fn: (a: Record<string, unknown>) =>
      (a.urls as string[]).map((url) => ({ url, final_url: null, filename: 'gone.bin', size: null, content_type: null, resumable: true, error: 'Server error: 404 - Not Found', requires_auth: false })),
  };
  const cases: Array<[string, Record<string, unknown>, unknown, { sent: unknown[]; open: boolean; alerts: string[] }]> = [
    ['a hand-over', {}, handOver(1), { sent: [['add_download', handOver(1).url, idOf(1)]], open: false, alerts: [] }],
    [
      'a stream the engine refuses to start',
      { start_media_download: { error: 'The manifest lists no variant' } },
      popupStream,
      { sent: [['start_media_download', popupStream.url, null]], open: true, alerts: ['The manifest lists no variant'] },
    ],
    ['an address the server refused', { probe_links: refusedProbe }, 'https://files.test/gone.bin', { sent: [], open: true, alerts: ['Server error: 404 - Not Found'] }],
  ];
  describe.each(ways)('%s', (_way, press) => {
    it.each(cases)('with %s: nothing in the first second, then what Start does', async (_name, answers, payload, outcome) => {
      uninstallFakeBridge(window);
      installFakeBridge(window, { answers: answers as never });
      render(<NewDownloadDialog />);
      act(() => intakeShowNewDownloadDialog(payload));
      await settle(100);
      act(press);
      await settle(SETTLED_AFTER_MS);
      expect(sent()).toEqual([]);
      act(press);
      await settle();
      const alerts = screen.queryAllByRole('alert').map((alert) => alert.textContent);
      expect({ sent: sent(), open: ui().showNewDownloadDialog, alerts }).toEqual(outcome);
    });
  });
});
