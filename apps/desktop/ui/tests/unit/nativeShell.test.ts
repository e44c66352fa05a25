import { readFileSync } from 'node:fs';
import path from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { MenuNode, MenuTree } from '@/bridge/contract';
import { NIL_UUID } from '@/types';
import {
  fakeCalls,
  fakeControl,
  installFakeBridge,
  uninstallFakeBridge,
  type FakeBridgeConfig,
} from '../support/fakeBridge';

// The header bar's export, import and queue start, as the menus see them.
const header = vi.hoisted(() => ({
  exportPageData: vi.fn(async () => undefined),
  importPageData: vi.fn(async () => undefined),
  startQueueWithToasts: vi.fn(async (_id: string) => undefined),
}));
vi.mock('@/header/pageDataFile', () => ({
  exportPageData: header.exportPageData,
  importPageData: header.importPageData,
}));
vi.mock('@/header/queueControl', () => ({
  startQueueWithToasts: header.startQueueWithToasts,
  stopQueueWithToasts: vi.fn(async () => undefined),
}));

const assetBase64 = (name: string) =>
  readFileSync(path.resolve(import.meta.dirname, '../../src/assets', name)).toString('base64');

let logs: string[];

beforeEach(() => {
  vi.useFakeTimers();
  logs = [];
  for (const level of ['info', 'warn', 'error', 'debug', 'log'] as const)
    vi.spyOn(console, level).mockImplementation((first: unknown) => {
      logs.push(String(first));
    });
});
afterEach(() => {
  uninstallFakeBridge(window);
  document.body.innerHTML = '';
  sessionStorage.clear();
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.doUnmock('@/native/makerWebsite');
  for (const fn of Object.values(header)) fn.mockClear();
});

const settle = () => vi.advanceTimersByTimeAsync(0);

/** A fresh page load: new modules (stores, language, the native set-up's flags) over the given shell. */
async function loadPage() {
  vi.resetModules();
  await import('@/native');
  return {
    hooks: await import('@/app/shellHooks'),
    stores: await import('@/stores'),
    i18n: await import('@/i18n/i18n'),
  };
}

async function startPage(config: FakeBridgeConfig = {}) {
  installFakeBridge(window, config);
  const page = await loadPage();
  const teardown = page.hooks.setupNativeShell();
  await settle();
  return { ...page, teardown: (await teardown) ?? (() => undefined) };
}

const trayArgs = () => fakeControl().tray as { id: string; icon: string; tooltip: string; tree: MenuTree };
const menuTree = () => (fakeControl().menu as { tree: MenuTree }).tree;
const submenus = () => menuTree().items as Array<Extract<MenuNode, { kind: 'submenu' }>>;
const submenu = (id: string) => submenus().find((s) => s.id === id)!;
/** An item's id and text, the predefined item's name with its label when it has one, or a submenu's id. */
const entries = (items: MenuNode[]) =>
  items.map((n) =>
    n.kind === 'predefined'
      ? n.text === undefined
        ? n.item
        : [n.item, n.text]
      : n.kind === 'item'
        ? [n.id, n.text, n.accelerator ?? null]
        : n.id,
  );
const activate = (menu: 'tray' | 'app', id: string) => fakeControl().emit('menu-activated', { menu, id });
const callNames = () => fakeCalls().map((c) => c.name);

describe('the tray', () => {
  it('is created with the coloured icon, the tooltip and the five items between their separators', async () => {
    await startPage();
    expect(trayArgs()).toEqual({
      id: 'velmora-tray',
      icon: assetBase64('tray-color.png'),
      tooltip: 'Velmora Downloader – download manager',
      tree: {
        dir: 'ltr',
        items: [
          { kind: 'item', id: 'new-download', text: 'New download', accelerator: 'CmdOrCtrl+N' },
          { kind: 'item', id: 'batch-import', text: 'Batch import', accelerator: 'CmdOrCtrl+Shift+N' },
          { kind: 'predefined', item: 'Separator' },
          { kind: 'item', id: 'show-window', text: 'Show Velmora Downloader' },
          { kind: 'predefined', item: 'Separator' },
          { kind: 'item', id: 'settings', text: 'Settings', accelerator: 'CmdOrCtrl+,' },
          { kind: 'predefined', item: 'Separator' },
          { kind: 'item', id: 'quit', text: 'Quit Velmora Downloader', accelerator: 'CmdOrCtrl+Q' },
        ],
      },
    });
    expect(logs).toContain('System tray initialized successfully');
  });

  it('is set up once per page load: a second mount creates no second tray, a reload finds the kept one', async () => {
    const first = await startPage();
    first.teardown();
    await first.hooks.setupNativeShell();
    expect(logs).toContain('System tray already initialized in this session');
    expect(fakeCalls().filter((c) => c.name === 'tray:set_tree').map((c) => c.args.id)).toEqual(['velmora-tray']);

    // A reload: the page starts afresh, the shell still holds its tray.
    logs.length = 0;
    const reloaded = await loadPage();
    await reloaded.hooks.setupNativeShell();
    await settle();
    expect(logs).toContain('Found existing tray icon, reusing it');
    expect(logs).not.toContain('System tray initialized successfully');
    expect(trayArgs().tree.items.map((n) => (n.kind === 'item' ? n.id : n.kind))).toEqual([
      'new-download',
      'batch-import',
      'predefined',
      'show-window',
      'predefined',
      'settings',
      'predefined',
      'quit',
    ]);
  });

  it('two mounts at once, as in development builds, still send one tray; a failed set-up is tried again', async () => {
    const failOnce = { sequence: [{ error: 'no bus' }, { value: { existed: false } }] };
    installFakeBridge(window, { answers: { 'tray:set_tree': failOnce } });
    const page = await loadPage();
    await page.hooks.setupNativeShell();
    expect(logs).toContain('Failed to initialize system tray:');
    await Promise.all([page.hooks.setupNativeShell(), page.hooks.setupNativeShell()]);
    expect(logs).toContain('System tray initialized successfully');
    expect(logs).toContain('System tray already initialized in this session');
    expect(fakeCalls().filter((c) => c.name === 'tray:set_tree').map((c) => c.args.id)).toEqual([
      'velmora-tray',
      'velmora-tray',
    ]);
  });

  it('uses the template icon on macOS', async () => {
    vi.spyOn(navigator, 'platform', 'get').mockReturnValue('MacIntel');
    await startPage();
    expect(trayArgs().icon).toBe(assetBase64('tray-template.png'));
  });
});

describe('the menu bar', () => {
  it('has the seven submenus, the first under the product name, with their items in order', async () => {
    await startPage();
    expect(menuTree().dir).toBe('ltr');
    expect(submenus().map((s) => [s.id, s.text])).toEqual([
      ['product', 'Velmora Downloader'],
      ['file', 'File'],
      ['edit', 'Edit'],
      ['queues', 'Queues'],
      ['view', 'View'],
      ['window', 'Window'],
      ['help', 'Help'],
    ]);
    expect(submenus().map((s) => entries(s.items))).toEqual([
      [
        ['about', 'About Velmora Downloader', null],
        'Separator',
        ['settings', 'Settings…', 'CmdOrCtrl+,'],
        'Separator',
        ['Services', 'Services'],
        'Separator',
        ['Hide', 'Hide Velmora Downloader'],
        ['HideOthers', 'Hide Others'],
        ['ShowAll', 'Show All'],
        'Separator',
        ['Quit', 'Quit'],
      ],
      [
        ['new-download', 'New download', 'CmdOrCtrl+N'],
        ['batch-import', 'Batch import…', 'CmdOrCtrl+Shift+N'],
        'Separator',
        ['export-downloads', 'Export downloads…', 'CmdOrCtrl+E'],
        ['import-downloads', 'Import downloads…', 'CmdOrCtrl+I'],
        'Separator',
        ['CloseWindow', 'Close Window'],
      ],
      [
        ['Undo', 'Undo'],
        ['Redo', 'Redo'],
        'Separator',
        ['Cut', 'Cut'],
        ['Copy', 'Copy'],
        ['Paste', 'Paste'],
        ['SelectAll', 'Select All'],
      ],
      [['manage-queues', 'Manage queues…', null], 'Separator', [`queue-${NIL_UUID}`, 'Start: Default', null]],
      [['toggle-sidebar', 'Show or hide sidebar', 'CmdOrCtrl+B'], 'Separator', ['Fullscreen', 'Toggle Full Screen']],
      [['Minimize', 'Minimize'], ['Maximize', 'Maximize'], 'Separator', ['minimize-to-tray', 'Minimize to tray', null]],
      [['contact', 'Contact Velmora', null]],
    ]);
    expect(logs).toContain('Native app menu initialized successfully');
  });

  it('offers the disabled "no queues" item after the separator when the store holds no queue', async () => {
    installFakeBridge(window);
    const page = await loadPage();
    page.stores.useQueuesStore.setState({ queues: new Map() });
    await page.hooks.setupNativeShell();
    expect(submenu('queues').items).toEqual([
      { kind: 'item', id: 'manage-queues', text: 'Manage queues…' },
      { kind: 'predefined', item: 'Separator' },
      { kind: 'item', id: 'no-queues', text: 'There are no queues.', enabled: false },
    ]);
  });

  it('shows the website item only when a website is set, and opens it in the browser', async () => {
    vi.doMock('@/native/makerWebsite', () => ({ MAKER_WEBSITE: 'https://velmora.example/' }));
    await startPage();
    expect(entries(submenu('help').items)).toEqual([
      ['website', 'Visit website', null],
      ['contact', 'Contact Velmora', null],
    ]);
    activate('app', 'website');
    await settle();
    expect(fakeControl().openedUrls).toEqual(['https://velmora.example/']);
  });

  it('runs right to left in Arabic, the first submenu still under the product name', async () => {
    localStorage.setItem('velmora:lang', 'ar');
    await startPage();
    expect(menuTree().dir).toBe('rtl');
    expect(trayArgs().tree.dir).toBe('rtl');
    expect(submenus().map((s) => s.text)).toEqual([
      'Velmora Downloader',
      'ملف',
      'تحرير',
      'قوائم الانتظار',
      'عرض',
      'نافذة',
      'مساعدة',
    ]);
  });
});

describe('the platform\'s own items', () => {
  // The shell's labels are English: each item the page sends carries its label.
  it.each([
    {
      lang: 'fr',
      edit: ['Annuler', 'Rétablir', 'Couper', 'Copier', 'Coller', 'Tout sélectionner'],
      others: { Quit: 'Quitter', CloseWindow: 'Fermer la fenêtre', Fullscreen: 'Plein écran', Minimize: 'Réduire' },
    },
    {
      lang: 'ar',
      edit: ['تراجع', 'إعادة', 'قص', 'نسخ', 'لصق', 'تحديد الكل'],
      others: { Quit: 'إنهاء', CloseWindow: 'إغلاق النافذة', Fullscreen: 'ملء الشاشة', Minimize: 'تصغير' },
    },
  ])('are labelled in $lang', async ({ lang, edit, others }) => {
    localStorage.setItem('velmora:lang', lang);
    await startPage();
    const predefinedItems = submenus()
      .flatMap((s) => s.items)
      .filter((n): n is Extract<MenuNode, { kind: 'predefined' }> => n.kind === 'predefined' && n.item !== 'Separator');
    expect(predefinedItems.filter((n) => !n.text)).toEqual([]);
    expect(
      submenu('edit')
        .items.filter((n) => n.kind === 'predefined' && n.item !== 'Separator')
        .map((n) => (n as { text?: string }).text),
    ).toEqual(edit);
    for (const [item, text] of Object.entries(others))
      expect(predefinedItems.find((n) => n.item === item)?.text, item).toBe(text);
  });

  it('leave the separators without a label', async () => {
    await startPage();
    const separators = submenus()
      .flatMap((s) => s.items)
      .filter((n) => n.kind === 'predefined' && n.item === 'Separator');
    expect(separators.length).toBeGreaterThan(0);
    expect(separators.every((n) => !('text' in n))).toBe(true);
  });
});

describe('the menus\' theme', () => {
  it('follows the theme setting from the start, passing "system" on as such', async () => {
    const page = await startPage();
    expect(fakeControl().menuThemes).toEqual(['system']);
    for (const theme of ['dark', 'light', 'system', 'dark'] as const) {
      page.stores.useSettingsStore.getState().setTheme(theme);
      await settle();
    }
    expect(fakeControl().menuThemes).toEqual(['system', 'dark', 'light', 'system', 'dark']);
  });

  it('a refused theme is logged and the menus stay', async () => {
    await startPage({ answers: { 'menu:set_theme': { error: 'menu: no such theme' } } });
    expect(logs).toContain('Failed to set the menu theme:');
    expect(submenu('file').text).toBe('File');
  });
});

describe('rebuilding', () => {
  it('a switch to French sends both trees again in French; the first submenu keeps the product name', async () => {
    const page = await startPage();
    await page.i18n.changeLanguage('fr');
    await settle();
    expect(trayArgs().tooltip).toBe('Velmora Downloader – gestionnaire de téléchargements');
    expect(entries(trayArgs().tree.items)).toEqual([
      ['new-download', 'Nouveau téléchargement', 'CmdOrCtrl+N'],
      ['batch-import', 'Import groupé', 'CmdOrCtrl+Shift+N'],
      'Separator',
      ['show-window', 'Afficher Velmora Downloader', null],
      'Separator',
      ['settings', 'Paramètres', 'CmdOrCtrl+,'],
      'Separator',
      ['quit', 'Quitter Velmora Downloader', 'CmdOrCtrl+Q'],
    ]);
    expect(submenus().map((s) => s.text)).toEqual([
      'Velmora Downloader',
      'Fichier',
      'Édition',
      'Files d’attente',
      'Affichage',
      'Fenêtre',
      'Aide',
    ]);
    // The built-in queue by its name in the page's language, as the sidebar shows it.
    expect(entries(submenu('queues').items)[2]).toEqual([`queue-${NIL_UUID}`, 'Démarrer : Par défaut', null]);
    await page.i18n.changeLanguage('ar');
    await settle();
    expect(entries(submenu('queues').items)[2]).toEqual([`queue-${NIL_UUID}`, 'بدء: الافتراضية', null]);
  });

  it('a language switch while the first trees are on their way still ends in the new language', async () => {
    installFakeBridge(window, { answers: { 'tray:set_tree': { delay: 50 }, 'menu:set_tree': { delay: 50 } } });
    const page = await loadPage();
    const setup = page.hooks.setupNativeShell();
    await settle();
    await page.i18n.changeLanguage('fr');
    await vi.advanceTimersByTimeAsync(200);
    await setup;
    await vi.advanceTimersByTimeAsync(200);
    const trays = fakeCalls().filter((c) => c.name === 'tray:set_tree');
    expect((trays[0].args.tree as MenuTree).items[0]).toMatchObject({ text: 'New download' });
    expect(trayArgs().tree.items[0]).toMatchObject({ text: 'Nouveau téléchargement' });
    expect(submenu('file').text).toBe('Fichier');
  });

  it('the queue list drives the Queues submenu: an added queue is offered, a deleted one no longer', async () => {
    const page = await startPage();
    const night = { ...page.stores.defaultQueue(), id: 'q-night', name: 'Night' };
    page.stores.useQueuesStore.getState().addQueue(night);
    await settle();
    expect(entries(submenu('queues').items).slice(2)).toEqual([
      [`queue-${NIL_UUID}`, 'Start: Default', null],
      ['queue-q-night', 'Start: Night', null],
    ]);
    page.stores.useQueuesStore.getState().updateQueue('q-night', { name: 'Late night' });
    await settle();
    expect(entries(submenu('queues').items)[3]).toEqual(['queue-q-night', 'Start: Late night', null]);
    page.stores.useQueuesStore.getState().removeQueue('q-night');
    await settle();
    expect(entries(submenu('queues').items).slice(2)).toEqual([[`queue-${NIL_UUID}`, 'Start: Default', null]]);
  });
});

describe('closing the window', () => {
  // Each row: the setting, whether a panel hosts the tray, whether a dialog is open.
  it.each([
    { minimizeToTray: true, host: true, dialog: false, outcome: 'window:hide', keep: true },
    { minimizeToTray: true, host: false, dialog: false, outcome: 'window:minimize', keep: true },
    { minimizeToTray: false, host: true, dialog: false, outcome: null, keep: false },
    { minimizeToTray: false, host: false, dialog: false, outcome: null, keep: false },
    { minimizeToTray: true, host: true, dialog: true, outcome: 'window:hide', keep: true },
    { minimizeToTray: false, host: true, dialog: true, outcome: null, keep: false },
  ])(
    'minimize_to_tray $minimizeToTray, host $host, dialog open $dialog → $outcome, keep $keep',
    async ({ minimizeToTray, host, dialog, outcome, keep }) => {
      const page = await startPage({ trayHostPresent: host });
      page.stores.useSettingsStore.setState((s) => ({ settings: { ...s.settings, minimize_to_tray: minimizeToTray } }));
      if (dialog) document.body.innerHTML = '<div role="dialog"></div>';
      const answer = fakeControl().requestClose();
      await settle();
      expect(await answer).toBe(keep);
      const acted = callNames().filter((n) => n === 'window:hide' || n === 'window:minimize' || n === 'process:exit');
      expect(acted).toEqual(outcome ? [outcome] : []);
      expect(logs).toContain('Window close handler set up - will minimize to tray');
    },
  );

  it('asks for the tray host at each close: a panel that appears later is seen at the next close', async () => {
    await startPage({ answers: { 'tray:host_present': { sequence: [{ value: false }, { value: true }] } } });
    for (let close = 0; close < 2; close += 1) {
      const answer = fakeControl().requestClose();
      await settle();
      expect(await answer).toBe(true);
    }
    const asked = callNames().filter((n) => ['tray:host_present', 'window:hide', 'window:minimize'].includes(n));
    expect(asked).toEqual([
      'tray:host_present',
      'window:minimize',
      'tray:host_present',
      'window:hide',
    ]);
  });

  it('keeps the window before the host question is answered: the shell waits only briefly', async () => {
    await startPage({ answers: { 'tray:host_present': { fn: () => new Promise(() => undefined) } } });
    const answer = fakeControl().requestClose();
    await settle();
    expect(await answer).toBe(true);
    expect(callNames()).toContain('tray:host_present');
    expect(callNames()).not.toContain('window:minimize');
    expect(callNames()).not.toContain('window:hide');
  });

  it('an unanswered host question iconifies rather than hiding out of reach', async () => {
    await startPage({ answers: { 'tray:host_present': { error: 'Command tray:host_present not supported' } } });
    const answer = fakeControl().requestClose();
    await settle();
    expect(await answer).toBe(true);
    expect(callNames()).toContain('window:minimize');
    expect(callNames()).not.toContain('window:hide');
  });
});

describe('menu items', () => {
  const FLAG_ITEMS = [
    { menu: 'app', id: 'settings', flag: 'showSettingsDialog' },
    { menu: 'app', id: 'new-download', flag: 'showNewDownloadDialog' },
    { menu: 'app', id: 'batch-import', flag: 'showBatchImportDialog' },
    { menu: 'app', id: 'manage-queues', flag: 'showQueueManagerDialog' },
    { menu: 'app', id: 'about', flag: 'showAboutDialog' },
    { menu: 'app', id: 'contact', flag: 'showAboutDialog' },
    { menu: 'app', id: 'toggle-sidebar', flag: 'sidebarCollapsed' },
    { menu: 'tray', id: 'settings', flag: 'showSettingsDialog' },
    { menu: 'tray', id: 'new-download', flag: 'showNewDownloadDialog' },
    { menu: 'tray', id: 'batch-import', flag: 'showBatchImportDialog' },
  ] as const;

  it.each(FLAG_ITEMS)('$menu "$id" sets $flag', async ({ menu, id, flag }) => {
    const page = await startPage();
    // What the shell had been asked to do with the window when the flag went up.
    let windowCallsAtFlag: string[] | null = null;
    page.stores.useUiStore.subscribe((s, prev) => {
      if (s[flag] && !prev[flag]) windowCallsAtFlag = callNames().filter((n) => n.startsWith('window:'));
    });
    activate(menu, id);
    await settle();
    expect(page.stores.useUiStore.getState()[flag]).toBe(true);
    expect(windowCallsAtFlag).toEqual(menu === 'tray' ? ['window:show', 'window:unminimize', 'window:set_focus'] : []);
  });

  it('the tray\'s show item brings the window back shown, unminimized and focused, in that order', async () => {
    await startPage();
    activate('tray', 'show-window');
    await settle();
    expect(callNames().filter((n) => n.startsWith('window:'))).toEqual([
      'window:show',
      'window:unminimize',
      'window:set_focus',
    ]);
  });

  it.each([
    { host: true, expected: 'window:hide' },
    { host: false, expected: 'window:minimize' },
  ])('"minimize-to-tray" with host $host → $expected', async ({ host, expected }) => {
    await startPage({ trayHostPresent: host });
    activate('app', 'minimize-to-tray');
    await settle();
    expect(callNames().filter((n) => n === 'window:hide' || n === 'window:minimize')).toEqual([expected]);
  });

  it('export, import and a queue item run the header bar\'s actions', async () => {
    await startPage();
    activate('app', 'export-downloads');
    activate('app', 'import-downloads');
    activate('app', 'queue-q-night');
    await settle();
    expect(header.exportPageData).toHaveBeenCalled();
    expect(header.importPageData).toHaveBeenCalled();
    expect(header.startQueueWithToasts).toHaveBeenCalledWith('q-night');
  });

  it('with a dialog open, export, import and the sidebar toggle are dropped; quit still acts', async () => {
    const page = await startPage();
    document.body.innerHTML = '<div role="alertdialog"></div>';
    for (const id of ['export-downloads', 'import-downloads', 'toggle-sidebar']) activate('app', id);
    activate('tray', 'quit');
    await settle();
    expect(header.exportPageData).not.toHaveBeenCalled();
    expect(header.importPageData).not.toHaveBeenCalled();
    expect(page.stores.useUiStore.getState().sidebarCollapsed).toBe(false);
    expect(fakeControl().exits).toEqual([{ code: 0 }]);
  });

  it('after a second mount each event acts once: the first mount\'s listeners are gone', async () => {
    const page = await startPage();
    page.teardown();
    await page.hooks.setupNativeShell();
    activate('app', 'toggle-sidebar');
    await settle();
    expect(page.stores.useUiStore.getState().sidebarCollapsed).toBe(true);
    const answer = fakeControl().requestClose();
    await settle();
    expect(await answer).toBe(true);
    expect(fakeControl().closeAnswers.map((a) => a.prevent)).toEqual([true]);
  });

  it.each([
    { payload: { menu: 'app', id: 'no-such-item' } },
    { payload: { menu: 'tray', id: 'about' } },
    { payload: { menu: 'elsewhere', id: 'quit' } },
    { payload: null },
  ])('ignores $payload', async ({ payload }) => {
    const page = await startPage();
    const before = page.stores.useUiStore.getState();
    fakeControl().emit('menu-activated', payload);
    await settle();
    expect(page.stores.useUiStore.getState()).toBe(before);
    expect(fakeControl().exits).toEqual([]);
  });
});

describe('failures are logged and the page goes on', () => {
  it.each([
    { name: 'tray:set_tree', line: 'Failed to initialize system tray:' },
    { name: 'menu:set_tree', line: 'Failed to initialize app menu:' },
  ])('$name refused → "$line"', async ({ name, line }) => {
    await startPage({ answers: { [name]: { error: 'PNG does not decode' } } });
    expect(logs).toContain(line);
    expect(logs).toContain('Window close handler set up - will minimize to tray');
  });

  it.each([
    { trigger: () => activate('tray', 'show-window'), name: 'window:show', line: 'Failed to show main window:' },
    { trigger: () => activate('app', 'minimize-to-tray'), name: 'window:hide', line: 'Failed to hide to tray:' },
  ])('$name refused → "$line"', async ({ trigger, name, line }) => {
    await startPage({ answers: { [name]: { error: 'window not found: main' } } });
    trigger();
    await settle();
    expect(logs).toContain(line);
  });

  it('a refused close subscription is logged and the close is left to the shell', async () => {
    installFakeBridge(window);
    const bridge = (window as unknown as { __VELMORA__: { listen: (e: string, h: unknown) => Promise<number> } })
      .__VELMORA__;
    const listen = bridge.listen.bind(bridge);
    bridge.listen = (event, handler) =>
      event === 'window:close-requested'
        ? Promise.reject(new Error('Command event:listen not allowed by ACL'))
        : listen(event, handler);
    const page = await loadPage();
    await page.hooks.setupNativeShell();
    expect(logs).toContain('Failed to setup close handler:');
    expect(logs).toContain('System tray initialized successfully');
  });

  it('a failed menu refresh on a language switch is logged', async () => {
    const page = await startPage();
    const bridge = (window as unknown as { __VELMORA__: { invoke: (n: string, a?: unknown) => Promise<unknown> } })
      .__VELMORA__;
    bridge.invoke = () => Promise.reject(new Error('gone'));
    await page.i18n.changeLanguage('fr');
    await settle();
    expect(logs).toEqual(expect.arrayContaining(['Failed to refresh tray menu:', 'Failed to initialize app menu:']));
  });
});
