import { readFileSync } from 'node:fs';
import path from 'node:path';
import { expect, type Locator, type Page } from '../support/test';
import { matrixTest, noClippedLabels, noRawKeys, seedStorage, shoot, settled, startedUp } from '../support/e2e';
import { emit, NIL, QUEUE_B, queueRecord, record, storedLists } from '../support/pageData';

const bar = (page: Page) => page.locator('[data-header-bar]');
const lookFaults = readFileSync(path.join(import.meta.dirname, '../support/look-faults.js'), 'utf8');
const faults = (page: Page) => page.evaluate(lookFaults) as Promise<{ covering: string[] }>;
const tool = (page: Page, index: number) => bar(page).locator('nav > button').nth(index);

async function check(page: Page, name: string) {
  await settled(page);
  await noRawKeys(page);
  await noClippedLabels(page);
  await shoot(page, name, { fullPage: false });
}

const listed = [
  record('a', 'paused', { queue_id: QUEUE_B }),
  record('b', 'downloading'),
  record('c', 'completed'),
  record('d', 'failed'),
];
const lists = storedLists(listed, { queues: [queueRecord(QUEUE_B, 'Nightly', '#e11d48')] });

matrixTest(
  'screens: the header menus, the pickers and the confirmations',
  async ({ page, lang }) => {
    await seedStorage(page, lists);
    await page.goto('/');
    await expect(bar(page)).toBeVisible();
    // Menus: Add, Start, Pause, Remove, Tools (sidebar toggle is first, Queues sixth).
    for (const [index, name] of [[1, 'add'], [2, 'start'], [3, 'pause'], [4, 'remove'], [6, 'tools']] as const) {
      await tool(page, index).click();
      const menu = page.getByRole('menu');
      await expect(menu).toBeVisible();
      // Measured once its entry (a small zoom) has finished.
      await menu.evaluate((el) => Promise.all(el.getAnimations({ subtree: true }).map((a) => a.finished)));
      const [button, box] = [await tool(page, index).boundingBox(), await menu.boundingBox()];
      // Menus align to the start edge of their button.
      if (lang === 'ar') expect(Math.abs(box!.x + box!.width - (button!.x + button!.width))).toBeLessThan(2);
      else expect(Math.abs(box!.x - button!.x)).toBeLessThan(2);
      await check(page, `header-menu-${name}`);
      await page.keyboard.press('Escape');
      await expect(menu).toBeHidden();
    }
    const end = bar(page).locator('div > button');
    await end.nth(0).click();
    await check(page, 'header-appearance-picker');
    await page.keyboard.press('Escape');
    await end.nth(1).click();
    await check(page, 'header-language-picker');
    await page.keyboard.press('Escape');
    await tool(page, 4).click();
    await page.getByRole('menuitem').nth(2).click();
    await expect(page.getByRole('alertdialog')).toBeVisible();
    await check(page, 'header-clear-confirmation');
    await page.keyboard.press('Escape');
    await tool(page, 6).click();
    await page.getByRole('menuitem').last().click();
    await expect(page.getByRole('alertdialog')).toBeVisible();
    await check(page, 'header-reset-confirmation');
  },
  { settings: { dev_mode: true } },
);

/**
 * Closes the dialog and waits until it has gone, as a person's next link
 * comes: each screen then shows a dialog opened afresh, never one caught in
 * its fade-out (a reopen during the fade has its own check in
 * newDownload.e2e.ts).
 */
async function closed(page: Page, dialog: Locator) {
  await page.keyboard.press('Escape');
  await expect(dialog).toHaveCount(0);
}

const PROBE = { final_url: null, size: null, content_type: null, resumable: true, error: null, requires_auth: false };

matrixTest(
  'screens: the new-download dialog in its states',
  async ({ page }) => {
    await page.goto('/');
    await expect(bar(page)).toBeVisible();
    await startedUp(page);
    await page.keyboard.press('Control+n');
    const dialog = page.locator('[data-dialog="new-download"]');
    await expect(dialog).toBeVisible();
    await check(page, 'new-download-empty');
    await closed(page, dialog);
    await emit(page, 'show-new-download-dialog', { url: 'https://slow.example/big.iso' });
    await expect(dialog.locator('svg.animate-spin')).toBeVisible();
    await check(page, 'new-download-probing');
    await closed(page, dialog);
    await emit(page, 'show-new-download-dialog', { url: 'https://files.example/Annual%20report%202026%20final%20version.pdf' });
    // The card shows the new address's name once the dialog has taken it in:
    // until then it may still be the last address's, whose Rename the
    // intake would fold again.
    await expect(dialog.locator('[data-file-card] [data-shown-name]')).toHaveText('Annual report 2026 final version.pdf');
    await dialog.locator('[data-file-card] button').click();
    await expect(dialog.locator('#newDownloadFileName')).toBeVisible();
    await dialog.locator('#newDownloadFileName').fill('report.pdf');
    await dialog.locator('#newDownloadDestination').fill('/home/tester/Reports');
    await check(page, 'new-download-file-card');
    await closed(page, dialog);
    await emit(page, 'show-new-download-dialog', { url: 'https://private.example/members/video.mp4' });
    await expect(dialog.locator('[data-login-banner]')).toBeVisible();
    await check(page, 'new-download-login');
  },
  {
    answers: {
      probe_links: {
        fn: `(a) => {
          const url = a.urls[0];
          const base = ${JSON.stringify(PROBE)};
          if (url.includes('slow')) return new Promise(() => {});
          if (url.includes('private')) return [Object.assign({ url }, base, { filename: 'video.mp4', requires_auth: true })];
          return [Object.assign({ url }, base, { filename: decodeURIComponent(url.split('/').pop()), size: 5347737 })];
        }`,
      },
    },
  },
);

matrixTest(
  'screens: batch import input and review',
  async ({ page }) => {
    await page.goto('/');
    await expect(bar(page)).toBeVisible();
    await startedUp(page);
    await page.keyboard.press('Control+Shift+I');
    const dialog = page.locator('[data-dialog="batch-import"]');
    await dialog.locator('textarea').fill(
      'Links: https://files.example/a.zip https://files.example/b.iso\nhttps://files.example/docs/ https://broken.example/x.bin https://slow.example/wait.bin',
    );
    await check(page, 'batch-input');
    // The footer's last button reviews the five links typed; a browser batch
    // arriving now would wait behind the open dialog instead.
    await dialog.locator('[data-dialog-actions] button').last().click();
    await expect(dialog.locator('[data-url="https://broken.example/x.bin"]')).toContainText('404');
    await check(page, 'batch-review');
  },
  {
    answers: {
      probe_links: {
        fn: `(a) => {
          const url = a.urls[0];
          const base = ${JSON.stringify(PROBE)};
          if (url.includes('broken')) return [Object.assign({ url }, base, { filename: 'unknown', error: 'HTTP 404 Not Found' })];
          if (url.includes('docs')) return [Object.assign({ url }, base, { filename: 'index.html', content_type: 'text/html; charset=utf-8', size: 5120 })];
          if (url.includes('slow')) return new Promise(() => {});
          return [Object.assign({ url }, base, { filename: url.split('/').pop(), size: url.endsWith('iso') ? 4294967296 : 1048576 })];
        }`,
      },
    },
  },
);

matrixTest(
  'screens: the login prompt with the warning',
  async ({ page }) => {
    await page.goto('/');
    await expect(bar(page)).toBeVisible();
    await emit(page, 'credential-required', {
      type: 'CredentialRequired',
      payload: { downloadId: 'd1', domain: 'example.com', url: 'https://example.com/f', statusCode: 401 },
    });
    await expect(page.locator('[data-failed-warning]')).toBeVisible();
    await check(page, 'credential-prompt');
  },
  {
    answers: {
      get_credentials: {
        value: [{ id: 'c1', domain: 'example.com', protocol: 'any', username: 'ann', password: 'x', enabled: true, created_at: '2026-01-01T00:00:00Z', last_used_at: null, notes: null }],
      },
    },
  },
);

void NIL;

const LONG_QUEUE = '22222222-2222-4222-8222-222222222222';

matrixTest('a toast of three lines stays below the header, shown and leaving', async ({ page }) => {
  await seedStorage(page, storedLists(listed, { queues: [queueRecord(LONG_QUEUE, 'Nightly backups of the whole photo library, of the family videos and of the scanned letters', '#e11d48')] }));
  // A held clock: the toast stays until closed, then stays leaving. Held a
  // minute after its start, a time the page's start-up never outlasts.
  await page.clock.install({ time: new Date('2026-03-01T10:00:00Z') });
  await page.setViewportSize({ width: 900, height: 570 });
  await page.goto('/');
  await expect(bar(page)).toBeVisible();
  await startedUp(page);
  await page.clock.pauseAt(new Date('2026-03-01T10:01:00Z'));
  await emit(page, 'queue-started', { type: 'QueueStarted', payload: { id: LONG_QUEUE } });
  await page.clock.runFor(10);
  const toast = page.locator('[data-sonner-toast]');
  await expect(toast).toBeVisible();
  await settled(page);
  const lineHeight = await toast.locator('[data-title]').evaluate((el) => parseFloat(getComputedStyle(el).lineHeight));
  expect((await toast.locator('[data-title]').boundingBox())!.height).toBeGreaterThan(2.5 * lineHeight);
  expect((await faults(page)).covering).toEqual([]);
  await shoot(page, 'toast-three-lines', { fullPage: false });
  await toast.locator('[data-close-button]').click();
  await expect(toast).toHaveAttribute('data-removed', 'true');
  // Where its exit ends is the farthest it goes.
  await settled(page);
  expect((await faults(page)).covering).toEqual([]);
});
