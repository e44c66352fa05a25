import { expect, test, type Locator, type Page } from '../support/test';
import { matrixTest, noRawKeys, seedStorage, settled, shoot, startedUp, withShell } from '../support/e2e';
import { callsNamed, emit, record, storedLists } from '../support/pageData';

// The name and the address the page shows are the ones saved: an address
// holding a right-to-left override shows it escaped, as an address bar
// does, rather than reordered; a name typed with one shows as the engine
// saves it; a long name keeps its extension in sight in the dialog, the
// row and the toast, where it was cut at its end ("aaaa…") hiding ".exe".

const RLO = '\u202E';
const DISGUISED_URL = `https://files.example/f/invoice${RLO}gpj.exe`;
const LONG_NAME = `${'quarterly-statement-'.repeat(7)}final.exe`;
const PROBE_BASE = { final_url: null, content_type: null, resumable: true, error: null, requires_auth: false };
const probeNamed = (filename: string) => ({
  fn: `(a) => a.urls.map((url) => Object.assign({ url }, ${JSON.stringify(PROBE_BASE)}, { filename: ${JSON.stringify(filename)}, size: 48000 }))`,
});

/**
 * Whether a name shown in `name` was shortened and still shows its end:
 * the part holding the extension lies wholly inside the box the name is
 * given, while the start gave way.
 */
async function endInSight(name: Locator): Promise<{ cut: boolean; endInside: boolean; end: string }> {
  return name.evaluate((element) => {
    const [start, end] = [...element.children] as HTMLElement[];
    const box = element.getBoundingClientRect();
    const endBox = end.getBoundingClientRect();
    return {
      cut: start.scrollWidth > start.clientWidth,
      endInside: endBox.width > 0 && endBox.left >= box.left - 0.5 && endBox.right <= box.right + 0.5,
      end: end.textContent ?? '',
    };
  });
}

const newDownload = (page: Page) => page.locator('[data-dialog="new-download"]');

matrixTest(
  'an address with a right-to-left override shows it escaped; a typed name shows as it is saved',
  async ({ page }) => {
    await page.goto('/');
    await startedUp(page);
    await emit(page, 'show-new-download-dialog', { url: DISGUISED_URL });
    const dialog = newDownload(page);
    const address = dialog.locator('#newDownloadUrl');
    await expect(address).toHaveValue('https://files.example/f/invoice%E2%80%AEgpj.exe');
    await expect(dialog.locator('[data-probe-status]')).toHaveAttribute('data-probe-status', 'found');
    await dialog.locator('[data-file-card] button[aria-expanded]').click();
    const field = dialog.locator('#newDownloadFileName');
    await field.fill('');
    await field.pressSequentially(`typed${RLO}gpj.exe`);
    // As it is typed, not only once Start has saved it.
    await expect(field).toHaveValue('typed_gpj.exe');
    await expect(dialog.locator('[data-shown-name]')).toHaveText('typed_gpj.exe');
    await settled(page);
    await noRawKeys(page);
    await shoot(page, 'new-download-disguised', { fullPage: false });
    await dialog.locator('[data-action="start"]').click();
    await expect.poll(async () => (await callsNamed(page, 'add_download')).map((c) => c.args.probed_info)).toEqual([
      { filename: 'typed_gpj.exe', size: 48000 },
    ]);
  },
  { answers: { probe_links: probeNamed(`invoice_gpj.exe`) } },
);

matrixTest(
  'a long name keeps its extension in sight in the dialog, the row and the toast',
  async ({ page }) => {
    await seedStorage(page, storedLists([record('long', 'paused', { filename: LONG_NAME, size: 48000, downloaded: 12000 })]));
    await page.goto('/');
    await startedUp(page);

    const row = page.locator('[data-download-id="long"]');
    const rowName = row.locator('[data-filename]');
    await expect(rowName).toHaveText(LONG_NAME);
    expect(await endInSight(rowName)).toEqual({ cut: true, endInside: true, end: '-final.exe' });

    await emit(page, 'show-new-download-dialog', { url: 'https://files.example/f/statement.exe' });
    const dialog = newDownload(page);
    const shownName = dialog.locator('[data-shown-name]');
    await expect(shownName).toHaveText(LONG_NAME);
    expect(await endInSight(shownName)).toEqual({ cut: true, endInside: true, end: '-final.exe' });
    await settled(page);
    await shoot(page, 'new-download-long-name', { fullPage: false });
    await page.keyboard.press('Escape');
    await expect(dialog).toBeHidden();

    await emit(page, 'download-status', { type: 'DownloadStatusChanged', payload: { id: 'long', status: 'completed', error: null } });
    const title = page.locator('[data-sonner-toast] [data-title]');
    await expect(title).toHaveCount(1);
    // The name in the sentence: its start, an ellipsis, its last characters and the extension.
    await expect(title).toContainText(/quarterly-statement-.*….*final\.exe/);
    await settled(page);
    await noRawKeys(page);
    await shoot(page, 'row-long-name', { fullPage: false });
  },
  { answers: { probe_links: probeNamed(LONG_NAME) } },
);

// The engine's answer for a folder that holds "taken.zip" and "report.pdf":
// the add numbers a name the folder holds, and the page shows the number.
const SAVED_IN_FULL_FOLDER = {
  fn: `(a) => a.files.map((file) => {
    const name = file.names[0];
    const held = ['taken.zip', 'report.pdf'].includes(name);
    return { name, saved_as: held ? name.replace(/\\.([a-z]+)$/, ' (1).$1') : name };
  })`,
};
const LONG_ARCHIVE = `${'monthly-backup-of-the-shared-project-folders-'.repeat(3)}2026.tar.gz`;

matrixTest(
  'a name the folder holds shows the number it is saved with, and why; the review shortens long names in their middle',
  async ({ page }) => {
    await page.setViewportSize({ width: 900, height: 600 });
    await page.goto('/');
    await startedUp(page);
    await emit(page, 'show-new-download-dialog', { url: 'https://files.example/docs/report.pdf', filename: '../../report.pdf' });
    const dialog = newDownload(page);
    await expect(dialog.locator('[data-shown-name]')).toHaveText('report (1).pdf');
    await expect(dialog.locator('[data-name-taken]')).toContainText('report (1).pdf');
    await settled(page);
    await noRawKeys(page);
    await shoot(page, 'new-download-name-taken', { fullPage: false });
    await page.keyboard.press('Escape');
    await expect(dialog).toBeHidden();

    const urls = [`https://files.example/b/${LONG_ARCHIVE}`, 'https://files.example/b/taken.zip', 'https://files.example/b/notes.txt'];
    await emit(page, 'show-batch-download-dialog', { urls });
    const rows = page.locator('[data-dialog="batch-import"] [role="option"]');
    await expect(rows).toHaveCount(3);
    const longName = rows.nth(0).locator('[data-review-name]');
    await expect(longName).toHaveText(LONG_ARCHIVE);
    // Cut in its middle at 900 by 600: ".tar.gz" in sight, never "monthly-backup-…".
    expect(await endInSight(longName)).toEqual({ cut: true, endInside: true, end: '26.tar.gz' });
    await expect(rows.nth(1).locator('[data-review-name]')).toHaveText('taken (1).zip');
    await expect(rows.nth(1).locator('[data-name-taken]')).toContainText('taken.zip');
    await expect(rows.nth(2).locator('[data-name-taken]')).toHaveCount(0);
    await settled(page);
    await noRawKeys(page);
    await shoot(page, 'batch-review-names', { fullPage: false });
  },
  {
    answers: {
      saved_file_names: SAVED_IN_FULL_FOLDER,
      probe_links: {
        fn: `(a) => a.urls.map((url) => Object.assign({ url }, ${JSON.stringify(PROBE_BASE)}, { filename: decodeURIComponent(url.split('/').pop()), size: 2048 }))`,
      },
    },
  },
);

test('a browser batch with a right-to-left override shows its addresses escaped and its names as saved', async ({ page }) => {
  const refused = `https://files.example/gone/notes${RLO}fdp.exe`;
  const answer = `(a) => a.urls.map((url) => Object.assign({ url }, ${JSON.stringify(PROBE_BASE)},
    url.includes('gone') ? { filename: 'unknown', size: null, error: 'Server error: 404 - Not Found' } : { filename: null, size: 1000 }))`;
  // The engine's answer, as its rules clean the name the address gives. The
  // bridge's stand-in echoes names uncleaned: a late answer from it replaced
  // the page's own cleaning and made this check fail on a busy machine.
  const saved = `(a) => a.files.map((file) => {
    const name = (file.names[0] ?? decodeURIComponent(file.url.split('/').pop())).replace(/[\\u202A-\\u202E\\u2066-\\u2069]/g, '_');
    return { name, saved_as: name };
  })`;
  await withShell(page, { answers: { probe_links: { fn: answer }, saved_file_names: { fn: saved } } });
  await page.goto('/');
  await startedUp(page);
  await emit(page, 'show-batch-download-dialog', { urls: [DISGUISED_URL, refused] });
  const rows = page.locator('[data-dialog="batch-import"] [role="option"]');
  await expect(rows).toHaveCount(2);
  // A name from the address, decoded, as the rules save it; a refused address as an address bar shows it.
  await expect(rows.nth(0)).toContainText('invoice_gpj.exe');
  // The same once the engine has answered for the list.
  await expect.poll(async () => (await callsNamed(page, 'saved_file_names')).length).toBeGreaterThan(0);
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  await expect(rows.nth(0)).toContainText('invoice_gpj.exe');
  await expect(rows.nth(1)).toContainText('https://files.example/gone/notes%E2%80%AEfdp.exe');
  await expect(rows.nth(0).locator('[title]').first()).toHaveAttribute('title', 'https://files.example/f/invoice%E2%80%AEgpj.exe');
});

// The page keeps its own copy of the list: after a restart it held the last
// run's "Downloading 2.5 MB / 8 MB, 367 KB/s, 15 s remaining" for as long as
// the engine took to answer, while the engine had set the download to
// Paused and nothing moved.
test.describe('after a restart, before the engine has answered', () => {
  const MB = 1_000_000;
  const running = record('clip', 'downloading', { size: 8 * MB, downloaded: 2.5 * MB, speed: 376_361, eta: 15 });
  const rowOf = (page: Page) => page.locator('[data-download-id="clip"]');

  async function openWithLateAnswer(page: Page, engineStatus: 'paused' | 'downloading') {
    const start = new Date('2026-03-01T10:00:00Z').getTime();
    await page.clock.install({ time: start });
    const engineRecord = { ...running, status: engineStatus, speed: undefined, eta: undefined };
    // The answer comes late: a minute on the page's clock, which stands still meanwhile.
    await withShell(page, { answers: { get_downloads: { delay: 60_000, then: { value: [engineRecord] } } } });
    await seedStorage(page, storedLists([running]));
    await page.goto('/');
    await startedUp(page);
    await page.clock.pauseAt(start + 30_000);
    await expect.poll(async () => (await callsNamed(page, 'get_downloads')).length).toBe(1);
  }

  async function showsNoFigures(page: Page) {
    const row = rowOf(page);
    await expect(row.locator('[data-status-badge]')).toHaveText('Paused');
    await expect(row.locator('[data-speed]')).toHaveCount(0);
    await expect(row).not.toContainText('remaining');
    await expect(page.locator('[data-section="network"]')).toContainText('0 B/s');
  }

  test('a download stored as running shows Paused without figures, as the engine then says', async ({ page }) => {
    await openWithLateAnswer(page, 'paused');
    await showsNoFigures(page);
    await page.clock.runFor(40_000);
    await showsNoFigures(page);
    await expect(rowOf(page).locator('[data-primary-action="resume"]')).toBeVisible();
  });

  test('a page reloaded over a running engine shows it running once the engine says so', async ({ page }) => {
    await openWithLateAnswer(page, 'downloading');
    await showsNoFigures(page);
    await page.clock.runFor(40_000);
    await expect(rowOf(page).locator('[data-status-badge]')).toHaveText('Downloading');
    await expect(rowOf(page).locator('[data-speed]')).toHaveCount(1);
  });
});
