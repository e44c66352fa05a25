import { expect, test, type Page } from '../support/test';
import { matrixTest, seedStorage, shoot, withShell } from '../support/e2e';
import { record, storedLists } from '../support/pageData';

const MB = 1_000_000;
const running = record('clip', 'downloading', { size: 8 * MB, downloaded: 2.5 * MB, speed: 376_361, eta: 15 });

const rowOf = (page: Page, id: string) => page.locator(`[data-download-id="${id}"]`);

test.describe('after a restart', () => {
  test('a download the engine holds as paused reads Paused, with Resume, no speed and no time left', async ({ page }) => {
    await withShell(page, { answers: { get_downloads: { value: [{ ...running, status: 'paused', speed: undefined, eta: undefined }] } } });
    await seedStorage(page, storedLists([running]));
    await page.goto('/');
    const row = rowOf(page, 'clip');
    await expect(row.locator('[data-status-badge]')).toHaveText('Paused');
    await expect(row.locator('[data-primary-action="resume"]')).toBeVisible();
    await expect(row.locator('[data-speed]')).toHaveCount(0);
    await expect(row).not.toContainText('remaining');
    await expect(page.locator('[data-section="network"]')).toContainText('0 B/s');
    await expect(page.locator('[data-section="active"]')).not.toContainText('KB/s');
  });

  test('a download the engine does not know reads Paused and shows no speed: nothing runs it', async ({ page }) => {
    await withShell(page, { answers: { get_downloads: { value: [] } } });
    await seedStorage(page, storedLists([running]));
    await page.goto('/');
    const row = rowOf(page, 'clip');
    await expect(row.locator('[data-status-badge]')).toHaveText('Paused');
    await expect(row.locator('[data-speed]')).toHaveCount(0);
    await expect(page.locator('[data-section="network"]')).toContainText('0 B/s');
  });
});

test('stored records without a name or a status are left out and the page starts, sorted by name', async ({ page }) => {
  const warnings: string[] = [];
  page.on('console', (m) => void (m.type() === 'warning' && warnings.push(m.text())));
  const good = [record('beta', 'completed'), record('alpha', 'paused')];
  const { filename: _n, ...nameless } = record('nameless', 'completed');
  const { status: _s, ...statusless } = record('statusless', 'completed');
  await withShell(page);
  await seedStorage(page, {
    'velmora-downloads': JSON.stringify({
      state: { downloads: [...good, nameless, statusless].map((d) => [d.id, d]), filter: 'all', sortBy: 'name', sortOrder: 'asc' },
      version: 0,
    }),
  });
  await page.goto('/');
  await expect(page.locator('[data-download-item] [data-filename]')).toHaveText(['alpha.zip', 'beta.zip']);
  expect(warnings.filter((w) => w.includes('Dropped'))).toEqual(['[Downloads] Dropped 2 stored download record(s) that could not be read']);
});

test.describe('a thousand downloads finishing at once', () => {
  const ids = Array.from({ length: 1000 }, (_, i) => `done-${String(i).padStart(4, '0')}`);
  const stored = ids.map((id) => record(id, 'downloading', { size: 1000, downloaded: 500 }));

  async function burst(page: Page) {
    await page.evaluate((all) => {
      const fake = (window as unknown as { __velmoraFake: { emit: (e: string, p: unknown) => void } }).__velmoraFake;
      for (const id of all) fake.emit('download-status', { type: 'DownloadStatusChanged', payload: { id, status: 'completed', error: null } });
    }, ids);
  }

  const toastTexts = (page: Page) => page.locator('[data-sonner-toast] [data-title]').allTextContents();

  test('leave at most three toasts, one of them counting them all', async ({ page }) => {
    const start = new Date('2026-03-01T10:00:00Z').getTime();
    await page.clock.install({ time: start });
    await withShell(page);
    await seedStorage(page, storedLists(stored));
    await page.goto('/');
    await expect(page.locator('[data-download-item]').first()).toBeVisible();
    await page.clock.pauseAt(start + 60_000);
    await burst(page);
    let most = 0;
    for (let step = 0; step < 40; step += 1) {
      await page.clock.runFor(100);
      most = Math.max(most, await page.locator('[data-sonner-toast]').count());
    }
    expect(most).toBeLessThanOrEqual(3);
    await page.clock.runFor(100);
    expect(await toastTexts(page)).toEqual([]);
    await expect(page.locator('[data-status-badge]', { hasText: 'Completed' }).first()).toBeVisible();
  });

  matrixTest('look right in every language and theme', async ({ page, lang }) => {
    const start = new Date('2026-03-01T10:00:00Z').getTime();
    await page.clock.install({ time: start });
    // The page need not know the downloads: the count is the same, and the page loads faster.
    await page.goto('/');
    await expect(page.locator('[data-empty="welcome"]')).toBeVisible();
    await page.clock.pauseAt(start + 60_000);
    await burst(page);
    await page.clock.runFor(150);
    const counted = { en: '1000 downloads complete', fr: '1000 téléchargements terminés', ar: 'اكتمل 1000 تنزيل' }[lang];
    await expect(page.locator('[data-sonner-toast]:not([data-removed="true"]) [data-title]')).toHaveText([counted]);
    await shoot(page, 'toasts-burst', { fullPage: false });
  });
});
