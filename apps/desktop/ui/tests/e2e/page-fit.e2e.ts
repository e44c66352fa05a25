import { readFileSync } from 'node:fs';
import path from 'node:path';
import { expect, test, type Page } from '../support/test';
import { MATRIX, openInMatrix, seedStorage, settled, shoot } from '../support/e2e';
import { slack } from '../support/slowdown';
import type { FakeBridgeConfig } from '../support/fakeBridge';
import { NIGHT_QUEUE, NIL, WORK_QUEUE, downloadRecord, downloadsEntry, queueRecord, queuesEntry } from './sidebarFixtures';

// Long names of the user's own beside chips, badges and figures, in every
// language: nothing is cut without a tooltip, figures read left to right,
// and every dialog keeps its actions in the smallest window.

const lookFaults = readFileSync(path.join(import.meta.dirname, '../support/look-faults.js'), 'utf8');
type Faults = Record<'cut' | 'cramped' | 'placeholders' | 'figures' | 'actions' | 'overlaps' | 'emptied' | 'roomy' | 'short' | 'danger' | 'digits' | 'units' | 'covering' | 'sides', string[]>;
const faults = (page: Page) => page.evaluate(lookFaults) as Promise<Faults>;
const clean: Faults = { cut: [], cramped: [], placeholders: [], figures: [], actions: [], overlaps: [], emptied: [], roomy: [], short: [], danger: [], digits: [], units: [], covering: [], sides: [] };

const SOON_QUEUE = '33333333-3333-4333-8333-333333333333';
const LONG_CATEGORY = '44444444-4444-4444-8444-444444444444';
const LONG_FILE = 'conference-keynote-recording-with-questions-and-answers-2026.mp4';
const schedule = { enabled: true, start_time: null, stop_time: null, days: ['mon', 'fri'] };

const longNames = {
  'velmora-queues': queuesEntry([
    queueRecord(WORK_QUEUE, 'Nightly backups of the photo library', { schedule }),
    queueRecord(NIGHT_QUEUE, 'Weekend', { schedule }),
    queueRecord(SOON_QUEUE, 'Nightly', { schedule }),
  ]),
  'velmora-categories': JSON.stringify({
    state: {
      categories: [[LONG_CATEGORY, { id: LONG_CATEGORY, name: 'Conference recordings and lectures', color: '#49ab84', icon: 'film', extensions: ['mp4'] }]],
      selectedCategoryId: null,
    },
    version: 0,
  }),
  'velmora-downloads': downloadsEntry([
    downloadRecord('keynote', { filename: LONG_FILE, status: 'downloading', speed: 1_572_864, eta: 65, downloaded: 100_000, size: 90_000_000, category_id: LONG_CATEGORY, queue_id: WORK_QUEUE }),
    downloadRecord('failing', { filename: 'setup-tool-for-the-office-printers.exe', status: 'failed', error: 'HTTP error: 404 Not Found while fetching the first segment of the file' }),
    downloadRecord('report', { filename: 'annual-report-2026.pdf', status: 'completed', downloaded: 420_000, size: 420_000 }),
    downloadRecord('missing', { filename: 'driver-pack.zip', status: 'failed', error: 'Server error: 404 - Failed to download the file from the server' }),
    downloadRecord('waiting', { filename: 'holiday-photos.tar', status: 'queued', downloaded: 0, size: null }),
  ]),
};

const config: FakeBridgeConfig = {
  answers: {
    get_queue_schedules: {
      value: [
        // The widest countdown, "22 h 58 min" in French.
        { queueId: WORK_QUEUE, secondsUntilStart: 82_700 },
        { queueId: NIGHT_QUEUE, secondsUntilStart: 3_599 },
        { queueId: SOON_QUEUE, secondsUntilStart: 30 },
        { queueId: NIL, secondsUntilStart: null },
      ],
    },
    // Links under /gone/ fail as a server that has no such file answers.
    probe_links: {
      fn: `(a) => [a.urls[0].includes('/gone/')
        ? { url: a.urls[0], final_url: null, filename: 'unknown', size: null, content_type: null, resumable: false, error: 'Server error: 404 - Not Found', requires_auth: false }
        : { url: a.urls[0], final_url: null, filename: a.urls[0].split('/').pop(), size: 100000, content_type: null, resumable: true, error: null, requires_auth: false }]`,
    },
  },
};

async function openPage(page: Page) {
  await seedStorage(page, longNames);
  await page.goto('/');
  await expect(page.locator('[data-header-bar]')).toBeVisible();
  const lang = await page.evaluate(() => document.documentElement.lang);
  await expect(page.locator(`[data-queue-row="${SOON_QUEUE}"]`)).toContainText(text(lang, 'units.startingSoon'));
}

async function openQueueEditor(page: Page) {
  const row = page.locator(`[data-queue-row="${WORK_QUEUE}"]`);
  await row.click({ button: 'right' });
  await page.getByRole('menuitem').nth(2).click();
  await expect(page.locator('[data-dialog="queue-editor"]')).toBeVisible();
  await settled(page);
}

for (const combo of MATRIX) {
  test(`long names, scheduled queues and the batch review: nothing cut (${combo.lang}, ${combo.theme})`, async ({ browser }) => {
    const page = await openInMatrix(browser, combo, config);
    await page.setViewportSize({ width: 1200, height: 770 });
    await openPage(page);
    await settled(page);
    await shoot(page, 'fit-main', { fullPage: false });
    expect(await faults(page)).toEqual(clean);

    await page.keyboard.press('Control+Shift+I');
    const batch = page.locator('[data-dialog="batch-import"]');
    await batch.locator('textarea').fill(['https://a.example/one.zip', `https://a.example/${LONG_FILE}`].join('\n'));
    await batch.locator('[data-dialog-actions] button').last().click();
    const size = { en: '97.66 KB', fr: '97,66 ko', ar: '97.66 ك.ب' }[combo.lang];
    await expect(batch.getByText(size).first()).toBeVisible();
    await settled(page);
    await shoot(page, 'fit-batch-review', { fullPage: false });
    expect(await faults(page)).toEqual(clean);
    await page.context().close();
  });
}

for (const combo of MATRIX) {
  test(`the queue editor keeps its actions in a 900×600 window (${combo.lang}, ${combo.theme})`, async ({ browser }) => {
    const page = await openInMatrix(browser, combo, config);
    await page.setViewportSize({ width: 900, height: 570 });
    await openPage(page);
    // Beside the long name, the countdown shows whole in the narrowest sidebar.
    await settled(page);
    expect(await faults(page)).toEqual(clean);
    await openQueueEditor(page);
    await shoot(page, 'fit-queue-editor-900', { fullPage: false });
    expect(await faults(page)).toEqual(clean);
    // Each time's hint stands whole on one line: side by side, each picker
    // had half the dialog and the French hint ran onto a second line.
    const pickers = page.locator('[data-dialog="queue-editor"] [data-time-picker]');
    await pickers.last().scrollIntoViewIfNeeded();
    const hintLines = await pickers.evaluateAll((buttons) =>
      buttons.map((button) => {
        const range = document.createRange();
        range.selectNodeContents(button.lastElementChild!);
        return new Set([...range.getClientRects()].map((line) => Math.round(line.top))).size;
      }),
    );
    expect(hintLines).toEqual([1, 1]);
    await shoot(page, 'fit-queue-editor-times-900', { fullPage: false });
    await page.context().close();
  });
}

const dictionaries = Object.fromEntries(
  (['en', 'fr', 'ar'] as const).map((lang) => [lang, JSON.parse(readFileSync(path.join(import.meta.dirname, `../../src/i18n/locales/${lang}.json`), 'utf8'))]),
);
const text = (lang: string, key: string): string => key.split('.').reduce((node, part) => node[part], dictionaries[lang]);

async function fromRowMenu(page: Page, lang: string, key: string, row = 'report') {
  await page.locator(`[data-download-id="${row}"]`).click({ button: 'right' });
  await page.getByRole('menuitem', { name: text(lang, key), exact: true }).click();
}

/** Each dialog and how a person opens it; the page's language is given. */
const DIALOGS: ReadonlyArray<[string, (page: Page, lang: string) => Promise<void>]> = [
  ['new download', (page) => page.keyboard.press('Control+N')],
  ['batch import', (page) => page.keyboard.press('Control+Shift+I')],
  [
    'batch review',
    async (page) => {
      await page.keyboard.press('Control+Shift+I');
      const batch = page.locator('[data-dialog="batch-import"]');
      const links = Array.from({ length: 30 }, (_, i) => `https://a.example/${i % 4 === 1 ? 'gone/' : ''}file-${i}.zip`);
      await batch.locator('textarea').fill(links.join('\n'));
      await batch.locator('[data-dialog-actions] button').last().click();
      // A failed link is named by its address, not by the probe's "unknown".
      await expect(batch.getByText('https://a.example/gone/file-1.zip', { exact: true })).toBeVisible();
      await expect(batch.getByText('unknown', { exact: true })).toHaveCount(0);
    },
  ],
  ['settings', (page) => page.keyboard.press('Control+,')],
  ['queue manager', (page) => page.keyboard.press('Control+J')],
  ['new queue', (page) => page.locator('[data-section="queues"] [role="button"]').last().click()],
  ['queue editor', (page) => openQueueEditor(page)],
  ['new category', (page) => page.locator('[data-section="categories"] [role="button"]').last().click()],
  ['details', (page, lang) => fromRowMenu(page, lang, 'downloadItem.showInfo')],
  [
    'details running',
    async (page, lang) => {
      await fromRowMenu(page, lang, 'downloadItem.showInfo', 'keynote');
      // Nothing has completed yet: no completion date, not even "N/A".
      await expect(page.locator('[data-details-dialog="downloading"]')).not.toContainText(text(lang, 'status.completed'));
    },
  ],
  ['remove one', (page, lang) => fromRowMenu(page, lang, 'common.remove')],
  [
    'remove queued',
    async (page, lang) => {
      await fromRowMenu(page, lang, 'common.remove', 'waiting');
      // Nothing was downloaded: neither parts to delete nor parts to clean up.
      await expect(page.locator('[data-remove-dialog="one"] [data-note]')).toHaveCount(0);
      await expect(page.locator('[data-remove-dialog="one"]')).toContainText(text(lang, 'deleteDialog.descDefault').replace('{{filename}}', 'holiday-photos.tar'));
    },
  ],
  [
    'remove many',
    async (page) => {
      await page.keyboard.press('Control+A');
      await page.keyboard.press('Delete');
    },
  ],
  ['language', (page, lang) => page.locator(`header button[title="${text(lang, 'shell.language')}"]`).click()],
];

for (const lang of ['en', 'fr', 'ar'] as const) {
  test(`every dialog keeps its actions in a 1200×800 and a 900×600 window (${lang})`, async ({ browser }) => {
    // A dozen dialogs opened one after the other, in each window size.
    test.setTimeout(slack(300_000));
    const page = await openInMatrix(browser, { lang, theme: 'light' }, config);
    await openPage(page);
    for (const size of [
      { width: 1200, height: 770 },
      { width: 900, height: 570 },
    ]) {
      await page.setViewportSize(size);
      const window = `${size.width}×${size.height}`;
      // The full list, failed rows among the others.
      await shoot(page, `list-with-failed-rows-${size.width}`, { fullPage: false });
      expect({ name: `main ${window}`, ...(await faults(page)) }).toEqual({ name: `main ${window}`, ...clean });
      for (const [dialog, open] of DIALOGS) {
        const name = `${dialog} ${window}`;
        await open(page, lang);
        await expect(page.locator('[role="dialog"], [role="alertdialog"]').first(), name).toBeVisible();
        await settled(page);
        await shoot(page, `dialog-${dialog.replaceAll(' ', '-')}-${size.width}`, { fullPage: false });
        expect({ name, ...(await faults(page)) }).toEqual({ name, ...clean });
        await page.keyboard.press('Escape');
        await expect(page.locator('[role="dialog"], [role="alertdialog"]'), name).toHaveCount(0);
      }
    }
    await page.context().close();
  });
}

const folder = '/home/tester/Documents/Projects/2026/Conference material/Recordings of the keynotes';
for (const lang of ['en', 'ar'] as const) {
  test(`the Save to fields show the end of a long folder (${lang})`, async ({ browser }) => {
    const page = await openInMatrix(browser, { lang, theme: 'light' }, { ...config, settings: { default_download_path: folder } });
    await openPage(page);
    const endShown = (selector: string) =>
      page.locator(selector).evaluate((field: HTMLInputElement) => field.value.length > 40 && Math.abs(field.scrollLeft) + field.clientWidth >= field.scrollWidth - 1);
    await page.keyboard.press('Control+N');
    await expect(page.locator('#newDownloadDestination')).toHaveValue(new RegExp(`^${folder}`));
    await expect.poll(() => endShown('#newDownloadDestination')).toBe(true);
    await page.keyboard.press('Escape');
    await expect(page.locator('[role="dialog"]')).toHaveCount(0);
    await page.keyboard.press('Control+Shift+I');
    const batch = page.locator('[data-dialog="batch-import"]');
    await batch.locator('textarea').fill('https://a.example/one.zip');
    await batch.locator('[data-dialog-actions] button').last().click();
    await expect(page.locator('#batchDestination')).toHaveValue(new RegExp(`^${folder}`));
    await expect.poll(() => endShown('#batchDestination')).toBe(true);
    await page.context().close();
  });
}
