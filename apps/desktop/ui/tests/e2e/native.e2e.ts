import { expect, test, type Page } from '../support/test';
import type { MenuNode, MenuTree } from '../../src/bridge/contract';
import { seedStorage, withShell } from '../support/e2e';
import type { FakeBridgeConfig } from '../support/fakeBridge';
import { emit } from '../support/pageData';

type Call = { name: string; args: Record<string, unknown> };
type Fake = {
  tray: { id: string; tooltip: string; tree: MenuTree } | null;
  menu: { tree: MenuTree } | null;
  exits: unknown[];
  emit(event: string, payload: unknown): void;
  requestClose(): Promise<boolean | null>;
};

const calls = (page: Page) => page.evaluate(() => (window as unknown as { __velmoraCalls: Call[] }).__velmoraCalls);
const fake = <T>(page: Page, read: (f: Fake) => T) =>
  page.evaluate((source) => {
    const f = (window as unknown as { __velmoraFake: Fake }).__velmoraFake;
    return (new Function('f', `return (${source})(f);`) as (f: Fake) => T)(f);
  }, read.toString());
const activate = (page: Page, menu: 'tray' | 'app', id: string) =>
  page.evaluate(
    ([m, i]) => (window as unknown as { __velmoraFake: Fake }).__velmoraFake.emit('menu-activated', { menu: m, id: i }),
    [menu, id],
  );
const windowCalls = async (page: Page) =>
  (await calls(page)).map((c) => c.name).filter((n) => n.startsWith('window:') && n !== 'window:set_badge_count');

/** Opens the page in the fake shell and waits until both menus have reached it. */
async function open(page: Page, config: FakeBridgeConfig = {}, lang = 'en') {
  const lines: string[] = [];
  page.on('console', (message) => lines.push(message.text()));
  await withShell(page, { ...config, settings: { language: lang, ...(config.settings ?? {}) } });
  await seedStorage(page, { 'velmora:lang': lang });
  await page.goto('/');
  await expect.poll(() => fake(page, (f) => f.menu !== null && f.tray !== null)).toBe(true);
  return lines;
}

const ids = (items: MenuNode[]) => items.map((n) => (n.kind === 'predefined' ? n.item : n.id));

test('the built page sets the tray and the menu bar, and says so', async ({ page }) => {
  const lines = await open(page);
  const tray = await fake(page, (f) => f.tray!);
  expect(tray.id).toBe('velmora-tray');
  expect(tray.tooltip).toBe('Velmora Downloader – download manager');
  expect(
    tray.tree.items.filter((n) => n.kind === 'item').map((n) => [n.id, (n as { accelerator?: string }).accelerator]),
  ).toEqual([
    ['new-download', 'CmdOrCtrl+N'],
    ['batch-import', 'CmdOrCtrl+Shift+N'],
    ['show-window', undefined],
    ['settings', 'CmdOrCtrl+,'],
    ['quit', 'CmdOrCtrl+Q'],
  ]);
  const menu = await fake(page, (f) => f.menu!.tree);
  expect(menu.dir).toBe('ltr');
  expect(menu.items.map((s) => (s as { text: string }).text)).toEqual([
    'Velmora Downloader',
    'File',
    'Edit',
    'Queues',
    'View',
    'Window',
    'Help',
  ]);
  const queues = menu.items[3] as Extract<MenuNode, { kind: 'submenu' }>;
  expect(ids(queues.items)).toEqual(['manage-queues', 'Separator', 'queue-00000000-0000-0000-0000-000000000000']);
  expect(lines).toEqual(
    expect.arrayContaining([
      'System tray initialized successfully',
      'Native app menu initialized successfully',
      'Window close handler set up - will minimize to tray',
    ]),
  );
});

test('in Arabic both trees run right to left; in French the first submenu keeps the product name', async ({
  browser,
}) => {
  for (const [lang, dir, file] of [
    ['ar', 'rtl', 'ملف'],
    ['fr', 'ltr', 'Fichier'],
  ] as const) {
    const page = await browser.newPage();
    try {
      await open(page, {}, lang);
      await expect.poll(() => fake(page, (f) => (f.menu!.tree.items[1] as { text: string }).text)).toBe(file);
      const menu = await fake(page, (f) => f.menu!.tree);
      expect(menu.dir).toBe(dir);
      expect((menu.items[0] as { text: string }).text).toBe('Velmora Downloader');
      expect(await fake(page, (f) => f.tray!.tree.dir)).toBe(dir);
    } finally {
      await page.close();
    }
  }
});

// The close decision: {setting} × {tray host} → what the window does, and whether the shell keeps it.
for (const { minimizeToTray, host, acted, keep } of [
  { minimizeToTray: true, host: true, acted: ['window:hide'], keep: true },
  { minimizeToTray: true, host: false, acted: ['window:minimize'], keep: true },
  { minimizeToTray: false, host: true, acted: [], keep: false },
  { minimizeToTray: false, host: false, acted: [], keep: false },
]) {
  test(`closing with minimize_to_tray ${minimizeToTray} and host ${host}`, async ({ page }) => {
    await open(page, { trayHostPresent: host, settings: { minimize_to_tray: minimizeToTray, theme: 'dark' } });
    // The dark theme shows that the engine's settings, with the close setting, have landed.
    await expect(page.locator('html')).toHaveClass(/dark/);
    const answer = await fake(page, (f) => f.requestClose());
    expect(answer).toBe(keep);
    // The answer leaves first; where the kept window goes is decided after,
    // with the host asked anew. A close that quits needs no host.
    const names = async () => (await calls(page)).map((c) => c.name);
    await expect.poll(async () => (await names()).includes('tray:host_present')).toBe(minimizeToTray);
    await expect
      .poll(async () => (await names()).filter((n) => n === 'window:hide' || n === 'window:minimize'))
      .toEqual(acted);
  });
}

test('the tray brings the window back, the View item toggles the sidebar, quit ends with status 0', async ({
  page,
}) => {
  await open(page);
  await activate(page, 'tray', 'show-window');
  await expect.poll(() => windowCalls(page)).toEqual(['window:show', 'window:unminimize', 'window:set_focus']);

  const sidebar = page.locator('aside[data-sidebar]');
  await expect(sidebar).toHaveCSS('width', '224px');
  await activate(page, 'app', 'toggle-sidebar');
  await expect(sidebar).toHaveCSS('width', '64px');

  await activate(page, 'tray', 'quit');
  await expect.poll(() => fake(page, (f) => f.exits)).toEqual([{ code: 0 }]);
});

test('a reload finds the tray the shell kept and gives it a fresh menu', async ({ page }) => {
  const lines = await open(page);
  expect(lines).toContain('System tray initialized successfully');
  lines.length = 0;
  await page.reload();
  await expect.poll(() => lines).toContain('Found existing tray icon, reusing it');
  expect(lines).not.toContain('System tray initialized successfully');
  expect((await calls(page)).filter((c) => c.name === 'tray:set_tree').map((c) => c.args.id)).toEqual([
    'velmora-tray',
  ]);
  await expect.poll(async () => (await calls(page)).some((c) => c.name === 'menu:set_tree')).toBe(true);
});

// The window's menu and the tray ask for New download or Batch import while
// a browser's hand-over or a batch review is open: the asked dialog waits its
// turn, as every other intake does, and opens empty once the first closes.
// It opened over the first. Ctrl+N, pressed twice in the first dialog's
// field, waits the same way and opens one dialog; it was lost.
test.describe('a menu item for an add dialog while another intake is open', () => {
  const handOver = { url: 'https://files.example/held.bin', handover_id: '6ba7b810-9dad-41d1-80b4-00c04fd430c8', hold_until: Date.now() + 3_600_000 };
  const batch = ['https://a.example/1.zip', 'https://a.example/2.zip'];
  const rows = [
    { first: 'hand-over', menu: 'app', item: 'batch-import', then: 'batch-import' },
    { first: 'hand-over', menu: 'app', item: 'new-download', then: 'new-download' },
    { first: 'batch review', menu: 'app', item: 'new-download', then: 'new-download' },
    { first: 'hand-over', menu: 'tray', item: 'batch-import', then: 'batch-import' },
    { first: 'batch review', menu: 'tray', item: 'new-download', then: 'new-download' },
    { first: 'hand-over', menu: 'Control+N', item: 'new-download', then: 'new-download' },
    { first: 'batch review', menu: 'Control+N', item: 'new-download', then: 'new-download' },
  ] as const;
  for (const row of rows) {
    test(`${row.menu} ${row.item} over a ${row.first} waits, then opens empty, once`, async ({ page }) => {
      await open(page);
      const dialogs = page.locator('[data-dialog=new-download], [data-dialog=batch-import]');
      const first = page.locator(row.first === 'hand-over' ? '[data-dialog=new-download]' : '[data-dialog=batch-import]');
      if (row.first === 'hand-over') await emit(page, 'show-new-download-dialog', handOver);
      else await emit(page, 'show-batch-download-dialog', batch);
      await expect(first).toBeVisible();
      if (row.menu === 'Control+N') {
        await expect(first.locator('input:focus')).toHaveCount(1);
        await page.keyboard.press(row.menu);
        await page.keyboard.press(row.menu);
      } else await activate(page, row.menu, row.item);
      // Two frames: a dialog opened by the item would be drawn by then.
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
      await expect(dialogs).toHaveCount(1);
      if (row.first === 'hand-over') await expect(first.locator('#newDownloadUrl')).toHaveValue(handOver.url);
      else await expect(first.getByRole('checkbox')).toHaveCount(2);
      await first.getByRole('button', { name: 'Cancel', exact: true }).click();
      const then = page.locator(`[data-dialog=${row.then}]`);
      await expect(then).toBeVisible();
      await expect(dialogs).toHaveCount(1);
      if (row.then === 'new-download') await expect(then.locator('#newDownloadUrl')).toHaveValue('');
      else await expect(then.getByRole('textbox')).toHaveValue('');
      await page.keyboard.press('Escape');
      await expect(dialogs).toHaveCount(0);
      await page.evaluate(() => new Promise((done) => setTimeout(() => requestAnimationFrame(() => requestAnimationFrame(done)), 0)));
      await expect(dialogs).toHaveCount(0);
    });
  }
});
