import { expect, test, type Page } from '../support/test';
import { MATRIX, openInMatrix, seedStorage, settled, shoot, startedUp } from '../support/e2e';
import { closeDialogs, faults, found } from '../support/screens';
import { slack } from '../support/slowdown';
import type { FakeBridgeConfig } from '../support/fakeBridge';
import { WORK_QUEUE, downloadRecord, downloadsEntry, queueRecord, queuesEntry } from './sidebarFixtures';

// What the window says and where its toasts stand, in each language and
// theme, at 1280×800 and 900×600: a category's folder as its files use it,
// a saved login the batch review will use, Arabic names beside their
// checkboxes and the time picker's order, the login prompt with downloads
// finishing behind it, and the list once it is closed.


const SIZES = [
  { name: '1280x800', width: 1280, height: 770 },
  { name: '900x600', width: 900, height: 570 },
] as const;

const login = {
  id: '9b7f5e40-0f3c-4c55-9d0a-2f1d8c1b6a11',
  domain: 'files.example.com',
  protocol: 'https',
  username: 'ana',
  password: 's3cret',
  enabled: true,
  created_at: '2026-03-01T05:06:07.000Z',
  last_used_at: null,
  notes: null,
};

const config: FakeBridgeConfig = {
  answers: {
    get_credentials: { value: [login] },
    probe_links: {
      fn: `(a) => a.urls.map((url) => ({ url, final_url: null, filename: decodeURIComponent(url.split('/').pop()), size: 100000,
        content_type: null, resumable: true, error: null, requires_auth: url.includes('/private/') }))`,
    },
  },
};

const stored = {
  'velmora-queues': queuesEntry([queueRecord(WORK_QUEUE, 'Nightly', { schedule: { enabled: true, start_time: '21:30:00', stop_time: '06:00:00', days: ['mon', 'fri'] } })]),
  'velmora-downloads': downloadsEntry(
    ['one', 'two', 'three', 'four'].map((id, i) => downloadRecord(id, { filename: `report-${id}.pdf`, status: 'downloading', created_at: `2026-03-01T10:00:0${i}Z` })),
  ),
};

async function check(page: Page, name: string) {
  await settled(page);
  await shoot(page, name, { fullPage: false });
  expect({ name, faults: found(await faults(page)) }).toEqual({ name, faults: {} });
}

const emit = (page: Page, event: string, type: string, payload: unknown) =>
  page.evaluate(([e, t, p]) => {
    const fake = (window as unknown as { __velmoraFake: { emit: (e: string, p: unknown) => void; envelope: (t: string, p: unknown) => unknown } }).__velmoraFake;
    fake.emit(e as string, fake.envelope(t as string, p));
  }, [event, type, payload] as const);

async function screens(page: Page, size: (typeof SIZES)[number]) {
  const at = (name: string) => `texts-${name}-${size.name}`;

  // Settings → Categories: where a category without a folder puts its files.
  await page.keyboard.press('Control+,');
  const settings = page.getByTestId('settings-dialog');
  await settings.locator('[data-tab="categories"]').click();
  await expect(settings.locator('[data-category-folder]').first()).toContainText('/home/tester/Downloads/Velmora Downloader/Music');
  await check(page, at('settings-categories'));
  await closeDialogs(page);

  // The batch review: a login needed, a saved login used, names of both directions.
  await page.keyboard.press('Control+Shift+I');
  const batch = page.locator('[data-dialog="batch-import"]');
  await batch.locator('textarea').fill(
    ['https://a.example/private/plan.pdf', 'https://files.example.com/private/report.pdf', 'https://a.example/%D8%AA%D9%82%D8%B1%D9%8A%D8%B1.pdf'].join('\n'),
  );
  await batch.locator('[data-dialog-actions] button').last().click();
  await expect(batch.locator('[data-login-hint]')).toHaveCount(2);
  await expect(batch.locator('[data-login-hint="saved"]')).toHaveCount(1);
  await check(page, at('batch-review'));
  await closeDialogs(page);

  // The queue editor's time picker.
  await page.locator(`[data-queue-row="${WORK_QUEUE}"]`).click({ button: 'right' });
  await page.getByRole('menuitem').nth(2).click();
  const editor = page.locator('[data-dialog="queue-editor"]');
  await editor.locator('[data-time-picker]').first().click({ timeout: slack(10_000) });
  await expect(page.locator('[data-time-set]')).toBeVisible();
  await check(page, at('time-picker'));
  await closeDialogs(page);

  // Two downloads refused at once, two finishing behind the prompt: no toast over it.
  for (const id of ['one', 'two'])
    await emit(page, 'credential-required', 'CredentialRequired', { downloadId: id, domain: 'secure.example', url: `https://secure.example/${id}`, statusCode: 401 });
  await expect(page.locator('[data-dialog="credential-prompt"]')).toBeVisible();
  for (const id of ['three', 'four']) await emit(page, 'download-status', 'DownloadStatusChanged', { id, status: 'completed', error: null });
  await check(page, at('login-prompt'));
  await page.locator('[data-dialog="credential-prompt"]').getByRole('button').filter({ hasText: /./ }).first().click();
  await closeDialogs(page);

  // The list after: the toasts at the bottom corner, the selection bar over a search.
  await expect(page.locator('[data-sonner-toast]').first()).toBeVisible();
  await page.locator('[data-download-id="one"]').click({ button: 'right' });
  await page.keyboard.press('Escape');
  await page.keyboard.press('Control+a');
  await page.locator('[data-search]').fill('one');
  await expect(page.locator('[data-selected-count]')).toContainText('1');
  await check(page, at('list-toasts-selection'));
  await page.locator('[data-search]').fill('');
  // The page's shortcuts wait while a field holds the focus.
  await page.locator('[data-search]').blur();
  await expect(page.locator('[data-sonner-toast]')).toHaveCount(0, { timeout: slack(15_000) });
}

for (const combo of MATRIX) {
  test(`the window's texts and toasts, in ${combo.lang}, ${combo.theme}, at 1280×800 and 900×600`, async ({ browser }) => {
    test.setTimeout(slack(240_000));
    const page = await openInMatrix(browser, combo, config);
    try {
      await seedStorage(page, stored);
      await page.goto('/');
      await expect(page.locator('[data-header-bar]')).toBeVisible();
      await startedUp(page);
      for (const size of SIZES) {
        await page.setViewportSize({ width: size.width, height: size.height });
        await screens(page, size);
      }
    } finally {
      await page.context().close();
    }
  });
}
