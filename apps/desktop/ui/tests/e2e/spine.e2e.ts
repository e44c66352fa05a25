import { expect, test, type Page } from '../support/test';
import { matrixTest, noClippedLabels, noRawKeys, seedStorage, shoot, withShell } from '../support/e2e';

type Call = { name: string; args: Record<string, unknown> };
const calls = (page: Page) => page.evaluate(() => (window as unknown as { __velmoraCalls: Call[] }).__velmoraCalls);

const ENGINE_EVENTS = [
  'download-progress',
  'core-error',
  'backend-log',
  'segment-progress',
  'download-status',
  'download-added',
  'download-updated',
  'download-removed',
  'queue-started',
  'queue-completed',
  'credential-required',
  'show-new-download-dialog',
  'show-batch-download-dialog',
];

// Records the order of subscriptions before the page script runs.
const recordListens = () => {
  const w = window as unknown as { __VELMORA__: { listen: (e: string, h: unknown) => Promise<number> }; __listened: string[] };
  w.__listened = [];
  const original = w.__VELMORA__.listen.bind(w.__VELMORA__);
  w.__VELMORA__.listen = (event, handler) => {
    w.__listened.push(event);
    return original(event, handler);
  };
};

test('start-up: the listen order, settings before logins, and the home folder expanded once', async ({ page }) => {
  await withShell(page, { settings: { default_download_path: '~/Downloads/X' } });
  await page.addInitScript(recordListens);
  await page.goto('/');
  await expect.poll(async () => (await calls(page)).filter((c) => c.name === 'update_settings').length).toBe(1);
  const listened = await page.evaluate(() => (window as unknown as { __listened: string[] }).__listened);
  expect(listened.filter((e) => ENGINE_EVENTS.includes(e) || e === 'set-download-url')).toEqual([
    ...ENGINE_EVENTS,
    'set-download-url',
  ]);
  const names = (await calls(page)).map((c) => c.name);
  expect(names.indexOf('get_settings')).toBeLessThan(names.indexOf('get_credentials'));
  expect(names.indexOf('get_settings')).toBeLessThan(names.indexOf('path:home_dir'));
  const update = (await calls(page)).find((c) => c.name === 'update_settings')!;
  expect((update.args.settings as Record<string, unknown>).default_download_path).toBe('/home/tester/Downloads/X');
});

test('an absolute download folder invokes no expansion', async ({ page }) => {
  await withShell(page, { settings: { default_download_path: '/data/dl' } });
  await page.goto('/');
  await expect(page.getByRole('heading', { level: 1 })).toBeVisible();
  await expect.poll(async () => (await calls(page)).some((c) => c.name === 'get_credentials')).toBe(true);
  const names = (await calls(page)).map((c) => c.name);
  expect(names).not.toContain('path:home_dir');
  expect(names).not.toContain('update_settings');
});

test('a load brings back the list, filter, sort and page-only settings, not search or selection', async ({ page }) => {
  const entry = (state: unknown) => JSON.stringify({ state, version: 0 });
  await withShell(page);
  await seedStorage(page, {
    'velmora-downloads': entry({
      downloads: [['d1', { id: 'd1', filename: 'a.zip', url: 'https://a.example/a.zip', status: 'queued', size: 9, downloaded: 0, segments: [], cookies: null }]],
      selectedIds: ['d1'],
      searchQuery: 'zzz',
      filter: 'queued',
      sortBy: 'name',
      sortOrder: 'asc',
    }),
    'velmora-settings': entry({ notify_sound: false }),
  });
  await page.goto('/');
  await expect.poll(async () => (await calls(page)).some((c) => c.name === 'get_credentials')).toBe(true);
  // A progress event makes the downloads store write back what it restored.
  await page.evaluate(() => {
    const fake = (window as unknown as { __velmoraFake: { emit: (e: string, p: unknown) => void } }).__velmoraFake;
    fake.emit('download-progress', { type: 'DownloadProgress', payload: { id: 'd1', downloaded: 3, total: 9, speed: 1, eta: 6 } });
  });
  // The event reaches the store with its batch, a moment later.
  await expect
    .poll(() => page.evaluate(() => JSON.parse(localStorage.getItem('velmora-downloads') ?? 'null')?.state?.downloads?.[0]?.[1]?.downloaded))
    .toBe(3);
  const stored = await page.evaluate(() => ({
    downloads: JSON.parse(localStorage.getItem('velmora-downloads') ?? 'null'),
    settings: JSON.parse(localStorage.getItem('velmora-settings') ?? 'null'),
  }));
  expect(stored.settings.state).toMatchObject({ notify_sound: false, notify_on_complete: true });
  expect(stored.downloads.state).toMatchObject({
    filter: 'queued',
    sortBy: 'name',
    sortOrder: 'asc',
    searchQuery: '',
    selectedIds: [],
  });
  expect(stored.downloads.state.downloads).toMatchObject([['d1', { filename: 'a.zip', downloaded: 3 }]]);
});

test.describe('toasts', () => {
  for (const [lang, side] of [
    ['en', 'right'],
    ['fr', 'right'],
    ['ar', 'left'],
  ] as const) {
    test(`sit at the bottom ${side} in ${lang} and leave after 3 s`, async ({ page }) => {
      const start = new Date('2026-03-01T10:00:00Z').getTime();
      await page.clock.install({ time: start });
      await withShell(page, { settings: { language: lang } });
      await page.goto('/');
      await expect.poll(async () => (await calls(page)).some((c) => c.name === 'get_credentials')).toBe(true);
      // Time moves only when the test says so: a slow machine must not age the toast.
      await page.clock.pauseAt(start + 60_000);
      await page.evaluate(() => {
        const fake = (window as unknown as { __velmoraFake: { emit: (e: string, p: unknown) => void } }).__velmoraFake;
        fake.emit('download-status', { type: 'DownloadStatusChanged', payload: { id: 'x', status: 'completed', error: null } });
      });
      // Events reach the page's stores in batches, 100 ms after the first.
      await page.clock.runFor(150);
      const toaster = page.locator('[data-sonner-toaster]');
      await expect(toaster).toHaveAttribute('data-x-position', side);
      await expect(toaster).toHaveAttribute('data-y-position', 'bottom');
      await expect(page.locator('[data-sonner-toast]')).toHaveCount(1);
      await page.clock.runFor(2350);
      await expect(page.locator('[data-sonner-toast]')).toHaveCount(1);
      // In steps: the toast leaves through the library's frame and its own
      // timer, which it sets only once the page has drawn the frame's change.
      for (let step = 0; step < 50; step += 1) await page.clock.runFor(20);
      await expect(page.locator('[data-sonner-toast]')).toHaveCount(0);
    });
  }
});

test.describe('the macOS title strip', () => {
  for (const [name, shell, platform, shown] of [
    ['on a Mac inside the shell', true, 'MacIntel', true],
    ['on Linux inside the shell', true, 'Linux x86_64', false],
    ['on a Mac outside the shell', false, 'MacIntel', false],
  ] as const) {
    test(name, async ({ page }) => {
      await page.addInitScript((p) => Object.defineProperty(navigator, 'platform', { get: () => p }), platform);
      if (shell) await withShell(page);
      await page.goto('/');
      await expect(page.getByRole('heading', { level: 1 })).toBeVisible();
      const strip = page.locator('[data-velmora-drag-region]', { hasText: 'Velmora Downloader' });
      if (shown) {
        await expect(strip).toBeVisible();
        expect((await strip.boundingBox())?.height).toBe(28);
      } else await expect(strip).toHaveCount(0);
    });
  }
});

test('notifications only while hidden', async ({ page }) => {
  await withShell(page);
  await page.goto('/');
  await expect.poll(async () => (await calls(page)).some((c) => c.name === 'get_credentials')).toBe(true);
  type Fake = { emit: (e: string, p: unknown) => void; setHidden: (h: boolean) => void; notifications: unknown[] };
  await page.evaluate(() => {
    const fake = (window as unknown as { __velmoraFake: Fake }).__velmoraFake;
    const download = { id: 'd', filename: 'film.mkv', url: 'https://a.example/film.mkv', status: 'downloading', queue_id: 'none', size: 1, downloaded: 0, segments: [] };
    fake.emit('download-added', { type: 'DownloadAdded', payload: { download } });
    fake.emit('download-status', { type: 'DownloadStatusChanged', payload: { id: 'd', status: 'completed', error: null } });
  });
  // Events are handled in batches, 100 ms after the first: once the toast for
  // the completion shows, the page has decided about a notification too.
  await expect(page.locator('[data-sonner-toast]')).toHaveCount(1);
  const notifications = () => page.evaluate(() => (window as unknown as { __velmoraFake: Fake }).__velmoraFake.notifications);
  expect(await notifications()).toHaveLength(0);
  await page.evaluate(() => {
    const fake = (window as unknown as { __velmoraFake: Fake }).__velmoraFake;
    fake.setHidden(true);
    fake.emit('download-status', { type: 'DownloadStatusChanged', payload: { id: 'd', status: 'completed', error: null } });
  });
  await expect.poll(notifications).toMatchObject([{ title: 'Download complete', body: 'film.mkv' }]);
});

test('in developer mode the console takes 30 % and its handle stays within 10–60 %', async ({ page }) => {
  await withShell(page, { settings: { dev_mode: true } });
  await page.goto('/');
  const handle = page.getByRole('separator');
  await expect(handle).toBeVisible();
  const share = async () => {
    const pane = (await page.locator('[data-downloads-pane]').boundingBox())!;
    const console = (await page.locator('[data-testid="developer-console"]').boundingBox())!;
    return console.height / (pane.height + console.height);
  };
  expect(await share()).toBeCloseTo(0.3, 1);
  const box = (await handle.boundingBox())!;
  const x = box.x + box.width / 2;
  for (const [dy, bound] of [
    [-2000, 0.6],
    [2000, 0.1],
  ] as const) {
    const start = (await handle.boundingBox())!;
    await page.mouse.move(x, start.y + start.height / 2);
    await page.mouse.down();
    await page.mouse.move(x, start.y + dy, { steps: 8 });
    await page.mouse.up();
    expect(await share()).toBeCloseTo(bound, 1);
  }
});

matrixTest('screenshots: the layout with the welcome state, a success and an error toast', async ({ page }) => {
  await page.goto(test.info().project.use.baseURL!);
  await expect(page.getByRole('heading', { level: 1 })).toBeVisible();
  await expect.poll(async () => (await calls(page)).some((c) => c.name === 'get_credentials')).toBe(true);
  await noRawKeys(page);
  await shoot(page, 'spine-layout');
  await page.evaluate(() => {
    const fake = (window as unknown as { __velmoraFake: { emit: (e: string, p: unknown) => void } }).__velmoraFake;
    const download = { id: 'd', filename: 'film.mkv', url: 'https://a.example/film.mkv', status: 'downloading', queue_id: 'none', size: 1, downloaded: 0, segments: [] };
    fake.emit('download-added', { type: 'DownloadAdded', payload: { download } });
    fake.emit('download-status', { type: 'DownloadStatusChanged', payload: { id: 'd', status: 'completed', error: null } });
    fake.emit('download-status', { type: 'DownloadStatusChanged', payload: { id: 'd', status: 'failed', error: 'HTTP 500' } });
  });
  await expect(page.locator('[data-sonner-toast]')).toHaveCount(2);
  // The picture shows the toasts where they rest, not halfway through
  // their entry.
  await expect(page.locator('[data-sonner-toast][data-mounted="true"]')).toHaveCount(2);
  await page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished)));
  await noRawKeys(page);
  await noClippedLabels(page);
  await shoot(page, 'spine-toasts');
});
