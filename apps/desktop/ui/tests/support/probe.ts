import { expect, type Page } from './test';
import type { Download } from '@/types';
import type { PageProbe } from '../../gallery/pageProbe';
import { galleryUrl, withShell } from './e2e';
import type { FakeBridgeConfig, FakeBridgeControl, FakeCall } from './fakeBridge';

declare global {
  interface Window {
    __velmoraProbe: PageProbe;
    __velmoraFake: FakeBridgeControl;
    __velmoraCalls: FakeCall[];
  }
}

/** The real page, built with a probe on its stores (gallery/page.html). */
export const probedPageUrl = (): string => `${galleryUrl()}page.html`;

/**
 * Opens the probed page, inside the fake shell unless `config` is null, and
 * waits until the settings are loaded and, inside the shell, every listener
 * the start-up registers is live.
 */
export async function openProbedPage(page: Page, config: FakeBridgeConfig | null = {}): Promise<void> {
  if (config) await withShell(page, config);
  await page.goto(probedPageUrl());
  await page.waitForFunction(
    () =>
      window.__velmoraProbe?.settings.getState().loaded &&
      (!window.__velmoraFake || window.__velmoraFake.liveListeners('set-download-url') > 0),
  );
}

/** What the page's keys, pastes and hand-overs change, as plain data. */
export interface PageState {
  newDownload: boolean;
  batchImport: boolean;
  settings: boolean;
  queueManager: boolean;
  bulkDelete: boolean;
  nonce: number;
  selected: string[];
  /** The links the open dialog took: its address field, or its batch list. */
  received: string[];
  /** What the hand-over slots still hold, not yet taken by a dialog. */
  dialogUrls: string[];
  batchUrls: string[];
  cookies: string | null;
  referrer: string | null;
  mediaInfo: unknown;
}

export function pageState(page: Page): Promise<PageState> {
  return page.evaluate(() => {
    const probe = window.__velmoraProbe;
    const ui = probe.ui.getState();
    const slots = probe.slots();
    const address = document.querySelector<HTMLInputElement>('[data-dialog="new-download"][data-state="open"] #newDownloadUrl');
    const listed = [...document.querySelectorAll('[data-dialog="batch-import"][data-state="open"] [data-batch-list] [data-url]')];
    const received = address ? (address.value ? [address.value] : []) : listed.map((el) => el.getAttribute('data-url') ?? '');
    return {
      newDownload: ui.showNewDownloadDialog,
      batchImport: ui.showBatchImportDialog,
      settings: ui.showSettingsDialog,
      queueManager: ui.showQueueManagerDialog,
      bulkDelete: ui.showBulkDeleteDialog,
      nonce: ui.urlIntakeNonce,
      selected: [...probe.downloads.getState().selectedIds].sort(),
      received,
      dialogUrls: slots.dialogUrls,
      batchUrls: slots.batchUrls,
      cookies: slots.cookies,
      referrer: slots.referrer,
      mediaInfo: slots.mediaInfo,
    };
  });
}

export const callNames = (page: Page): Promise<string[]> =>
  page.evaluate(() => window.__velmoraCalls.map((c) => c.name));

/** The texts of the toasts on screen, in their order. */
export const toastTexts = (page: Page): Promise<string[]> =>
  page.locator('[data-sonner-toast]').evaluateAll((els) => els.map((el) => (el.textContent ?? '').trim()));

/**
 * Expects the toasts on screen to become exactly these, in any order
 * (auto-waiting). With the clock held, the page's time moves on in steps of
 * 10 ms, each followed by a look, until they show or 2 s of that clock have
 * passed: the toaster shows a toast from a timer, and hides it after 3 s of
 * that clock. Counted in the page's time, a slow machine gets as many steps
 * as a fast one.
 */
export async function expectToasts(page: Page, texts: string[], clockHeld = false): Promise<void> {
  const wanted = [...texts].sort();
  if (!clockHeld) {
    await expect.poll(async () => (await toastTexts(page)).sort()).toEqual(wanted);
    return;
  }
  let shown: string[] = [];
  for (let passed = 0; passed < 2000; passed += 10) {
    await page.clock.runFor(10);
    shown = (await toastTexts(page)).sort();
    if (JSON.stringify(shown) === JSON.stringify(wanted)) break;
  }
  expect(shown).toEqual(wanted);
}

/**
 * Stops the page's timers (the clock must have been installed before the
 * page loaded), so that a toast stays until a test has read it.
 */
export async function holdTime(page: Page): Promise<void> {
  // The page's clock runs on while the command travels: on a loaded machine
  // it can pass a target read a moment earlier, and then the target is read
  // again from the page.
  for (;;) {
    const now = await page.evaluate(() => Date.now());
    try {
      await page.clock.pauseAt(now + 1000);
      return;
    } catch (error) {
      if (!String(error).includes('Cannot fast-forward to the past')) throw error;
    }
  }
}

/** A download record as the engine sends it. */
export function downloadRecord(id: string, fields: Partial<Download> = {}): Download {
  return {
    id,
    url: `https://files.example/${id}`,
    final_url: null,
    filename: id,
    destination: '/home/tester/Downloads',
    size: 100,
    downloaded: 0,
    status: 'queued',
    segments: [],
    queue_id: '00000000-0000-0000-0000-000000000000',
    category_id: null,
    color: null,
    error: null,
    speed_limit: null,
    created_at: '2026-01-02T03:04:05Z',
    completed_at: null,
    retry_count: 0,
    cookies: null,
    ...fields,
  };
}

/** Puts records into the downloads store, in this order. */
export async function addDownloads(page: Page, records: Download[]): Promise<void> {
  await page.evaluate((list) => {
    for (const record of list) window.__velmoraProbe.downloads.getState().addDownload(record);
  }, records);
}

export const SENTINEL_TOAST = 'Download complete: \u2068Unknown file\u2069';

/**
 * Raises a toast of its own after everything already started has settled:
 * once it shows, a toast that the steps before it would have raised shows too.
 */
export async function raiseSentinelToast(page: Page): Promise<void> {
  await page.evaluate(() =>
    window.__velmoraFake.emit('download-status', {
      type: 'DownloadStatusChanged',
      payload: { id: 'no-such-download', status: 'completed', error: null },
    }),
  );
}

/**
 * Puts data on the browser's own clipboard, which a paste reads (the fake
 * shell answers navigator.clipboard in its stead). The clipboard is the
 * browser's, shared by the tests that one worker runs.
 */
export async function putOnSystemClipboard(page: Page, data: Record<string, string>): Promise<void> {
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
  await page.evaluate(async (items) => {
    const real = Object.getOwnPropertyDescriptor(Navigator.prototype, 'clipboard')!.get!.call(navigator) as Clipboard;
    const blobs = Object.fromEntries(Object.entries(items).map(([type, text]) => [type, new Blob([text], { type })]));
    await real.write([new ClipboardItem(blobs)]);
  }, data);
}
