import { readFileSync } from 'node:fs';
import path from 'node:path';
import { expect, test, type Page } from '../support/test';
import { openInMatrix, seedStorage, settled, shoot, startedUp, type Lang } from '../support/e2e';
import { closeDialogs, faults, found } from '../support/screens';
import { slack } from '../support/slowdown';
import type { FakeBridgeConfig } from '../support/fakeBridge';
import { NIL, WORK_QUEUE, downloadRecord, downloadsEntry, queueRecord, queuesEntry } from './sidebarFixtures';

// Every screen that shows a figure, a time or a tooltip-prone control, in
// each language, in the window sizes of 1280×800 and 900×600 (less the
// menu bar above the page): sizes, speeds and times in the language's own
// letters and decimals, one digit system per dialog, no toast over the
// header's controls, no picker over a dialog's actions, and every look rule
// of the page clean.


const dictionaries = Object.fromEntries(
  (['en', 'fr', 'ar'] as const).map((lang) => [lang, JSON.parse(readFileSync(path.join(import.meta.dirname, `../../src/i18n/locales/${lang}.json`), 'utf8'))]),
);
const text = (lang: string, key: string): string => key.split('.').reduce((node, part) => node[part], dictionaries[lang]);

const SIZES = [
  { name: '1280x800', width: 1280, height: 770 },
  { name: '900x600', width: 900, height: 570 },
] as const;

/** Four equal segments of a file, with the bytes each holds. */
const quarters = (size: number, done: number[]) =>
  done.map((downloaded, i) => ({ index: i, start: Math.floor((i * size) / 4), end: Math.floor(((i + 1) * size) / 4) - 1, downloaded: Math.round(downloaded), complete: false }));

const schedule = { enabled: true, start_time: '23:00:00', stop_time: '06:00:00', days: ['mon', 'fri'] };
const stored = {
  'velmora-queues': queuesEntry([queueRecord(WORK_QUEUE, 'Nightly', { schedule, speed_limit: 512 * 1024 })]),
  'velmora-downloads': downloadsEntry([
    downloadRecord('running', {
      filename: 'debian-12-netinst.iso',
      status: 'downloading',
      size: 675_738_337,
      downloaded: 120_000_000,
      speed: 1_572_864,
      eta: 32_460,
      speed_limit: 256_000,
      segments: quarters(675_738_337, [100_000_000, 10_000_000, 6_000_000, 4_000_000]),
    }),
    downloadRecord('held', { filename: 'stream-recording.ts', status: 'paused', size: null, downloaded: 0 }),
    // A plain file whose size was never learnt: its one segment has no end.
    downloadRecord('broken', {
      filename: 'setup-tool.exe',
      status: 'failed',
      size: null,
      downloaded: 0,
      error: 'Server error: 404 - Not Found',
      segments: [{ index: 0, start: 0, end: 18446744073709551615, downloaded: 0, complete: false }],
    }),
    downloadRecord('done', { filename: 'annual-report-2026.pdf', status: 'completed', size: 420_000, downloaded: 420_000, completed_at: '2026-03-04T05:06:07Z' }),
    downloadRecord('waiting', { filename: 'holiday-photos.tar', status: 'queued', size: 2_600_000, downloaded: 0, queue_id: WORK_QUEUE }),
  ]),
};

const login = {
  id: '9b7f5e40-0f3c-4c55-9d0a-2f1d8c1b6a11',
  domain: 'files.example.com',
  protocol: 'https',
  username: 'ana',
  password: 's3cret',
  enabled: true,
  created_at: '2026-03-01T05:06:07.000Z',
  last_used_at: '2026-03-04T05:06:07Z',
  notes: null,
};

const config: FakeBridgeConfig = {
  settings: { dev_mode: true },
  // As this build is: no update address, so About says no source is set.
  updateSource: false,
  answers: {
    get_credentials: { value: [login] },
    get_queue_schedules: { value: [{ queueId: WORK_QUEUE, secondsUntilStart: 32_460 }, { queueId: NIL, secondsUntilStart: null }] },
    // A playlist answers with its own few bytes, a file with its size.
    probe_links: {
      fn: `(a) => a.urls.map((url) => ({ url, final_url: null, filename: url.split('/').pop(), size: url.endsWith('.m3u8') ? 172 : 100000,
        content_type: url.endsWith('.m3u8') ? 'application/vnd.apple.mpegurl' : null, resumable: true, error: null, requires_auth: url.includes('/private/') }))`,
    },
  },
};

async function check(page: Page, name: string) {
  await settled(page);
  await shoot(page, name, { fullPage: false });
  expect({ name, faults: found(await faults(page)) }).toEqual({ name, faults: {} });
}

async function settingsTab(page: Page, tab: string) {
  const settings = page.getByTestId('settings-dialog');
  if (!(await settings.isVisible())) await page.keyboard.press('Control+,');
  await settings.locator(`[data-tab="${tab}"]`).click();
  await expect(settings.locator(`[data-tab="${tab}"]`)).toHaveAttribute('aria-current', 'page');
}

async function screens(page: Page, lang: Lang, size: (typeof SIZES)[number]) {
  const at = (name: string) => `lang-${name}-${size.name}`;
  // The list, with a toast standing where toasts stand.
  await page.evaluate(
    ([id]) => {
      const fake = (window as unknown as { __velmoraFake: { emit: (e: string, p: unknown) => void; envelope: (t: string, p: unknown) => unknown } }).__velmoraFake;
      fake.emit('queue-started', fake.envelope('QueueStarted', { id }));
    },
    [WORK_QUEUE],
  );
  const toast = page.locator('[data-sonner-toast]').first();
  await expect(toast).toBeVisible();
  // The pointer rests on it, as a reader's does, so that its time stands
  // still while the screen is checked: on a busy machine the check outlasted
  // its 3 s, and the click on its close button then waited for a toast gone.
  await toast.hover();
  await check(page, at('main-with-toast'));
  await toast.locator('[data-close-button]').click();
  await expect(page.locator('[data-sonner-toast]')).toHaveCount(0);

  // A running row and a failed plain file opened: bars and segment 1 where
  // the reading starts, and no stream named for the failed file.
  for (const id of ['running', 'broken']) await page.locator(`[data-download-id="${id}"] [data-chevron]`).click();
  await expect(page.locator('[data-expanded-panel]')).toHaveCount(2);
  await expect(page.locator('[data-download-id="broken"] [data-segment-cell="1"]')).not.toContainText(text(lang, 'downloadInfo.streamingShort'));
  await check(page, at('rows-expanded'));
  for (const id of ['running', 'broken']) await page.locator(`[data-download-id="${id}"] [data-chevron]`).click();
  await expect(page.locator('[data-expanded-panel]')).toHaveCount(0);

  // A completed row's menu: its lines never two in a row.
  await page.locator('[data-download-id="done"]').click({ button: 'right' });
  await expect(page.getByRole('menu')).toBeVisible();
  await check(page, at('row-menu-completed'));
  await page.keyboard.press('Escape');

  await page.locator('[data-download-id="running"]').click({ button: 'right' });
  await page.getByRole('menuitem', { name: text(lang, 'downloadItem.showInfo'), exact: true }).click();
  await expect(page.locator('[data-details-dialog]')).toBeVisible();
  await check(page, at('details-running'));
  await closeDialogs(page);

  for (const tab of ['downloads', 'saved-logins', 'extensions', 'about']) {
    await settingsTab(page, tab);
    if (tab === 'saved-logins') await expect(page.locator('[data-login]')).toHaveCount(1);
    if (tab === 'about') await expect(page.getByTestId('update-status-line')).toHaveText(text(lang, 'update.noSource').replace('{{version}}', '1.0.0'));
    await check(page, at(`settings-${tab}`));
  }
  await closeDialogs(page);

  await page.keyboard.press('Control+J');
  await expect(page.locator('[data-dialog="queue-manager"] [data-schedule-line]')).toBeVisible();
  await check(page, at('queue-manager'));
  await closeDialogs(page);

  // The queue editor with its start time being chosen.
  await page.locator(`[data-queue-row="${WORK_QUEUE}"]`).click({ button: 'right' });
  await page.getByRole('menuitem').nth(2).click();
  const editor = page.locator('[data-dialog="queue-editor"]');
  await expect(editor).toBeVisible();
  await editor.locator('[data-time-picker]').first().click();
  await expect(page.getByRole('textbox', { name: text(lang, 'timePicker.hours'), exact: true })).toBeVisible();
  // Hours and minutes read left to right as a clock does; the period, where
  // the language has one, follows them in the page's reading order, as in
  // the chosen time's label ("9:30 م" reads hours, minutes, period).
  const middle = async (name: string, role: 'textbox' | 'button') => {
    const boxes = await page.getByRole(role, { name, exact: true }).all();
    const box = boxes.length > 0 ? await boxes[boxes.length > 1 ? 1 : 0].boundingBox({ timeout: slack(10_000) }) : null;
    return box ? box.x + box.width / 2 : null;
  };
  const [hours, minutes, period] = [
    await middle(text(lang, 'timePicker.hours'), 'textbox'),
    await middle(text(lang, 'timePicker.minutes'), 'textbox'),
    await middle(text(lang, 'timePicker.period'), 'button'),
  ];
  expect(hours! < minutes!).toBe(true);
  if (period !== null) expect(lang === 'ar' ? period < hours! : period > minutes!).toBe(true);
  await check(page, at('queue-editor-time-picker'));
  await closeDialogs(page);

  // The batch review of a stream's playlist beside a file and one behind a login.
  await page.keyboard.press('Control+Shift+I');
  const batch = page.locator('[data-dialog="batch-import"]');
  await batch.locator('textarea').fill(['https://a.example/live/stream.m3u8', 'https://a.example/one.zip', 'https://a.example/private/two.zip'].join('\n'));
  await batch.locator('[data-dialog-actions] button').last().click();
  await expect(batch.locator('[data-url]')).toHaveCount(3);
  await expect(batch.getByText('stream.m3u8', { exact: true })).toBeVisible();
  await expect(batch.locator('[data-url] [dir="ltr"]')).toHaveCount(2);
  await expect(batch.locator('[data-login-hint]')).toHaveText(text(lang, 'newDownload.authRequired'));
  await check(page, at('batch-review-stream'));
  await closeDialogs(page);
}

for (const lang of ['en', 'fr', 'ar'] as const) {
  test(`every screen with a figure, in ${lang}, at 1280×800 and 900×600`, async ({ browser }) => {
    test.setTimeout(slack(300_000));
    const page = await openInMatrix(browser, { lang, theme: 'light' }, config);
    await seedStorage(page, stored);
    await page.goto('/');
    await expect(page.locator('[data-header-bar]')).toBeVisible();
    await expect(page.getByTestId('developer-console')).toBeVisible();
    await startedUp(page);
    // An error and a warning: their counts show in the console's header.
    await page.evaluate(() => {
      const fake = (window as unknown as { __velmoraFake: { emit: (e: string, p: unknown) => void } }).__velmoraFake;
      for (const level of ['error', 'warn']) fake.emit('backend-log', { level, message: `a ${level} line`, target: 'core', module: null, file: null, line: null, fields: {} });
    });
    await expect(page.getByTestId('developer-console').locator('[data-badge]')).toHaveCount(2);
    for (const size of SIZES) {
      await page.setViewportSize(size);
      // The console's header keeps to one line with its counts, in every language.
      const header = page.getByTestId('developer-console').locator(':scope > div').first();
      const [box, filters] = [await header.boundingBox(), await page.getByTestId('console-filters').boundingBox()];
      expect({ size: size.name, headerHeight: Math.round(box!.height) <= Math.round(filters!.height) + 14 }).toEqual({ size: size.name, headerHeight: true });
      await screens(page, lang, size);
    }
    await page.context().close();
  });
}
