import { expect, test, type Page } from '../support/test';
import { matrixTest, noRawKeys, seedStorage, settled, shoot, startedUp, withShell } from '../support/e2e';
import { emit, record, storedLists } from '../support/pageData';

// Completions and failures that came while a dialog was open wait behind it
// and come out when it closes, through the engine's events, the page's one
// toast door and the toast library's stack. With four of each only the
// newest could be read: the failures' toast sat collapsed behind it and left
// with it 3 s later, unread.

const TOAST_MS = 3_000;

interface Stack {
  /** The title of the toast standing in front, whole (not leaving, not still coming in). */
  front: string | null;
  /** Toasts not leaving, the front one among them. */
  standing: number;
  said: string;
}

/** The stack read in one go: the library re-renders between two separate reads. */
const stack = (page: Page): Promise<Stack> =>
  page.evaluate(() => {
    const toasts = [...document.querySelectorAll('[data-sonner-toast]')];
    const staying = toasts.filter((t) => t.getAttribute('data-removed') !== 'true');
    const front = staying.find((t) => t.getAttribute('data-front') === 'true' && t.getAttribute('data-mounted') === 'true');
    const title = (t: Element) => t.querySelector('[data-title]')?.textContent ?? '';
    return {
      front: front ? title(front) : null,
      standing: staying.length,
      said: toasts.map((t) => `${title(t)} front=${t.getAttribute('data-front')} removed=${t.getAttribute('data-removed')}`).join('; '),
    };
  });

/** The page on a held clock, with downloads running that are about to end. */
async function openHeld(page: Page, ids: string[]): Promise<void> {
  const start = Date.now();
  await page.clock.install({ time: start });
  await page.goto('/');
  await startedUp(page);
  await page.clock.pauseAt(start + 60_000);
  await expect(page.locator(`[data-download-id="${ids[0]}"]`)).toHaveCount(1);
}

/** The clock moves on in small steps until `done` holds: a toast shows and leaves through timers and frames. */
async function runUntil(page: Page, done: (now: Stack) => boolean): Promise<Stack> {
  let passed = 0;
  let now = await stack(page);
  for (; passed < 2_000 && !done(now); passed += 20) {
    await page.clock.runFor(20);
    now = await stack(page);
  }
  expect(done(now), `toasts after ${passed} ms: ${now.said}`).toBe(true);
  return now;
}

async function endWhileDialogOpen(page: Page, completed: string[], failed: string[]): Promise<void> {
  await page.keyboard.press('Control+n');
  await expect(page.locator('[data-dialog=new-download]')).toBeVisible();
  for (const id of completed) {
    await emit(page, 'download-status', { type: 'DownloadStatusChanged', payload: { id, status: 'completed', error: null } });
  }
  for (const id of failed) {
    await emit(page, 'download-status', { type: 'DownloadStatusChanged', payload: { id, status: 'failed', error: 'Server error: 500' } });
  }
  const before = (await stack(page)).standing;
  await page.clock.runFor(500);
  expect((await stack(page)).standing).toBe(before);
  await page.keyboard.press('Escape');
  await runUntil(page, (now) => now.standing > before && now.front !== null);
}

/**
 * Each toast in turn stands in front, readable, for its whole time, while
 * the ones behind it wait; the titles in the order they were read.
 */
async function readInTurn(page: Page, count: number): Promise<string[]> {
  const read: string[] = [];
  for (let turn = 0; turn < count; turn += 1) {
    const { front } = await runUntil(page, (now) => now.front !== null && now.standing === count - turn);
    read.push(front ?? '');
    await page.clock.runFor(TOAST_MS - 100);
    // Still in front, whole and readable, at the end of its time.
    expect(await stack(page)).toMatchObject({ front, standing: count - turn });
    await page.clock.runFor(100);
    await runUntil(page, (now) => now.standing === count - turn - 1);
  }
  return read;
}

const ids = (prefix: string, n: number) => Array.from({ length: n }, (_, i) => `${prefix}${i + 1}`);

test.describe('toasts held behind a dialog', () => {
  const cases = [
    {
      name: 'four completions and four failures: the failures read first, then the completions',
      completed: ids('ok', 4),
      failed: ids('bad', 4),
      read: ['4 downloads failed', '4 downloads complete'],
    },
    {
      name: 'two of each: each failure in front for its whole time, then each completion',
      completed: ids('ok', 2),
      failed: ids('bad', 2),
      read: [
        'Download failed: \u2068bad2.zip\u2069',
        'Download failed: \u2068bad1.zip\u2069',
        'Download complete: \u2068ok2.zip\u2069',
        'Download complete: \u2068ok1.zip\u2069',
      ],
    },
  ];
  for (const row of cases) {
    test(row.name, async ({ page }) => {
      const all = [...row.completed, ...row.failed];
      await withShell(page);
      await seedStorage(page, storedLists(all.map((id) => record(id, 'downloading'))));
      await openHeld(page, all);
      await endWhileDialogOpen(page, row.completed, row.failed);
      expect(await readInTurn(page, row.read.length)).toEqual(row.read);
    });
  }

  test('a toast already on screen waits behind the dialog and the held failure, then has the rest of its time', async ({ page }) => {
    await withShell(page);
    await seedStorage(page, storedLists([record('ok1', 'downloading'), record('bad1', 'downloading')]));
    await openHeld(page, ['ok1', 'bad1']);
    await emit(page, 'download-status', { type: 'DownloadStatusChanged', payload: { id: 'ok1', status: 'completed', error: null } });
    await runUntil(page, (now) => now.front !== null);
    await page.clock.runFor(1_000);
    await endWhileDialogOpen(page, [], ['bad1']);
    expect((await stack(page)).front).toBe('Download failed: \u2068bad1.zip\u2069');
    await page.clock.runFor(TOAST_MS);
    await runUntil(page, (now) => now.front === 'Download complete: \u2068ok1.zip\u2069' && now.standing === 1);
    // It stood in front for about half a second before the dialog: the rest of its time remains.
    await page.clock.runFor(TOAST_MS - 1_000);
    expect(await stack(page)).toMatchObject({ front: 'Download complete: \u2068ok1.zip\u2069', standing: 1 });
    await runUntil(page, (now) => now.standing === 0);
  });
});

// How the held toasts look once the dialog closed, failures in front.
matrixTest(
  'held failures come out in front of held completions',
  async ({ page, lang }) => {
    const all = [...ids('ok', 4), ...ids('bad', 4)];
    await seedStorage(page, storedLists(all.map((id) => record(id, 'downloading'))));
    await openHeld(page, all);
    await endWhileDialogOpen(page, ids('ok', 4), ids('bad', 4));
    if (lang === 'en') expect((await stack(page)).front).toBe('4 downloads failed');
    await expect(page.locator('[data-sonner-toast][data-front="true"]')).toHaveAttribute('data-type', 'error');
    await page.clock.runFor(500);
    await settled(page);
    await noRawKeys(page);
    await shoot(page, 'held-toasts', { fullPage: false });
  },
);
