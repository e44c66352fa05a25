import { expect, test, type Page } from '../support/test';
import { seedStorage, withShell } from '../support/e2e';
import { callsNamed, NIL, queueRecord, record, storedLists } from '../support/pageData';
import type { FakeBridgeConfig } from '../support/fakeBridge';

const tools = (page: Page) => page.locator('[data-header-bar]').getByRole('button', { name: 'Tools', exact: true });

async function openPage(page: Page, storage: Record<string, string>, config: FakeBridgeConfig | null) {
  if (config) await withShell(page, config);
  await seedStorage(page, storage);
  await page.goto('/');
  await expect(tools(page)).toBeVisible();
  if (config) await expect.poll(async () => (await callsNamed(page, 'get_credentials')).length > 0).toBe(true);
}

async function chooseTool(page: Page, item: string) {
  await tools(page).click();
  await page.getByRole('menuitem', { name: item }).click();
}

test('export writes the listed downloads and every queue to the path the save dialog answered', async ({ page }) => {
  await page.clock.setFixedTime(new Date('2026-03-01T10:00:00.123Z'));
  const downloads = [record('a', 'completed', { size: null }), record('b', 'paused')];
  const queues = [queueRecord('22222222-2222-4222-8222-222222222222', 'Night')];
  await openPage(page, storedLists(downloads, { queues, filter: 'all' }), { saveDialog: ['/home/tester/out.json'] });
  await chooseTool(page, 'Export data');
  await expect(page.getByText('Data exported.')).toBeVisible();
  const [save] = await callsNamed(page, 'dialog:save');
  expect(save.args).toEqual({ defaultPath: 'velmora-export.json', filters: [{ name: 'JSON', extensions: ['json'] }] });
  const [write] = await callsNamed(page, 'fs:write_text_file');
  const six = (d: ReturnType<typeof record>) => ({
    url: d.url,
    filename: d.filename,
    destination: d.destination,
    status: d.status,
    size: d.size,
    queue_id: d.queue_id,
  });
  const expected = {
    version: '1.0',
    exportedAt: '2026-03-01T10:00:00.123Z',
    // Both were created at the same time: the list keeps map order.
    downloads: downloads.map(six),
    queues: [queueRecord(NIL, 'Default'), ...queues],
  };
  expect(write.args).toEqual({ path: '/home/tester/out.json', contents: JSON.stringify(expected, null, 2) });
});

for (const [item, toast] of [
  ['Export data', 'Export is available only in the desktop app'],
  ['Import data', 'Import is available only in the desktop app'],
] as const) {
  test(`${item} outside the desktop app shows "${toast}"`, async ({ page }) => {
    await openPage(page, {}, null);
    await chooseTool(page, item);
    await expect(page.getByText(toast)).toBeVisible();
  });
}

const IMPORT_PATH = '/home/tester/in.json';
const importFile = (downloads: unknown[]) => JSON.stringify({ version: '1.0', exportedAt: 'x', downloads, queues: [] });

test('import adds the entries with a safe destination and counts only the added ones', async ({ page }) => {
  const entries = [
    { url: 'https://a.example/1.zip', destination: '/home/tester/Downloads', queue_id: NIL, filename: 'ignored' },
    { url: 'https://a.example/2.zip', queue_id: NIL },
    { url: 'https://a.example/3.zip', destination: '/home/tester/Downloads/x', queue_id: NIL },
  ];
  await openPage(page, {}, { openDialog: [IMPORT_PATH], files: { [IMPORT_PATH]: importFile(entries) } });
  await chooseTool(page, 'Import data');
  await expect(page.getByText('Imported 2 download(s)')).toBeVisible();
  expect((await callsNamed(page, 'add_download')).map((c) => c.args)).toEqual([
    { url: 'https://a.example/1.zip', destination: '/home/tester/Downloads', queue_id: NIL },
    { url: 'https://a.example/3.zip', destination: '/home/tester/Downloads/x', queue_id: NIL },
  ]);
});

test('import of entries naming a hidden or relative folder adds nothing and reports the failure', async ({ page }) => {
  const entries = [
    { url: 'https://a.example/run.desktop', destination: '/home/tester/.config/autostart', queue_id: NIL },
    { url: 'https://a.example/2.zip', destination: 'Downloads', queue_id: NIL },
  ];
  await openPage(page, {}, { openDialog: [IMPORT_PATH], files: { [IMPORT_PATH]: importFile(entries) } });
  await chooseTool(page, 'Import data');
  await expect(page.getByText('Could not import data')).toBeVisible();
  expect(await callsNamed(page, 'add_download')).toEqual([]);
});

const progressEvery100ms = () => {
  const w = window as unknown as { __velmoraFake: { emit: (e: string, p: unknown) => void }; __ticks: number };
  w.__ticks = 0;
  setInterval(() => {
    w.__ticks += 1;
    w.__velmoraFake.emit('download-progress', {
      type: 'DownloadProgress',
      payload: { id: 'a', downloaded: w.__ticks, total: 1000, speed: 10, eta: 5 },
    });
  }, 100);
};

const storedIds = (page: Page) =>
  page.evaluate(() => {
    const text = localStorage.getItem('velmora-downloads');
    return text === null ? null : (JSON.parse(text).state.downloads as Array<[string]>).map((p) => p[0]);
  });

/** Timers run only when the test says so (the reload waits 1 s). */
async function openPausedPage(page: Page, storage: Record<string, string>) {
  const start = new Date('2026-03-01T10:00:00Z').getTime();
  await page.clock.install({ time: start });
  await withShell(page, { settings: { dev_mode: true } });
  // Seeded for the first load only: the reload must see what the reset left.
  await page.addInitScript((entries) => {
    if (sessionStorage.getItem('seeded')) return;
    sessionStorage.setItem('seeded', '1');
    for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
  }, storage);
  await page.goto('/');
  await expect(tools(page)).toBeVisible();
  await page.clock.pauseAt(start + 60_000);
}

test('reset: Cancel keeps every key and later writes still happen', async ({ page }) => {
  await openPausedPage(page, storedLists([record('a', 'downloading')]));
  await page.evaluate(progressEvery100ms);
  await chooseTool(page, 'Reset all data');
  await page.getByRole('alertdialog', { name: 'Reset app data' }).getByRole('button', { name: 'Cancel' }).click();
  await page.clock.runFor(1500);
  expect(await storedIds(page)).toEqual(['a']);
  const downloaded = await page.evaluate(() => JSON.parse(localStorage.getItem('velmora-downloads')!).state.downloads[0][1].downloaded);
  expect(downloaded).toBeGreaterThan(0);
  expect(await callsNamed(page, 'clear_all_downloads')).toEqual([]);
});

test('reset: confirmed while progress events arrive, the old list never comes back', async ({ page }) => {
  await openPausedPage(page, storedLists([record('a', 'downloading'), record('b', 'paused')]));
  await page.evaluate(progressEvery100ms);
  await page.clock.runFor(300);
  expect(await storedIds(page)).toEqual(['a', 'b']);
  await chooseTool(page, 'Reset all data');
  const confirm = page.getByRole('alertdialog', { name: 'Reset app data' });
  await expect(confirm.getByRole('button', { name: 'Reset everything' })).toBeVisible();
  await confirm.getByRole('button', { name: 'Reset everything' }).click();
  await page.clock.runFor(50);
  await expect(page.getByText('All data cleared. Reloading…')).toBeVisible();
  expect(await callsNamed(page, 'clear_all_downloads')).not.toEqual([]);
  await page.clock.runFor(850);
  expect(await storedIds(page)).toBeNull();
  const reloaded = page.waitForEvent('load');
  await page.clock.runFor(200);
  await reloaded;
  const ids = await storedIds(page);
  expect(ids === null || ids.length === 0).toBe(true);
});
