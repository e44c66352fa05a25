import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AppRoot } from '@/app/AppRoot';
import { removeSelectedDownloads } from '@/app/removeSelected';
import { LISTEN_ORDER } from '@/engine';
import { pendingDialogUrls } from '@/intake';
import * as toast from '@/kit/toast';
import {
  defaultQueue,
  useCategoriesStore,
  useCredentialsStore,
  useDownloadsStore,
  useQueuesStore,
  useSettingsStore,
  useUiStore,
} from '@/stores';
import type { Download } from '@/types';
import { fakeCalls, fakeControl, installFakeBridge, uninstallFakeBridge, type FakeBridgeConfig } from '../support/fakeBridge';
import { NoLayoutObserver } from '../support/noLayoutObserver';

const initial = {
  downloads: useDownloadsStore.getState(),
  queues: useQueuesStore.getState(),
  categories: useCategoriesStore.getState(),
  settings: useSettingsStore.getState(),
  credentials: useCredentialsStore.getState(),
  ui: useUiStore.getState(),
};
let toasts: Array<[string, string]>;

beforeEach(() => {
  vi.stubGlobal('ResizeObserver', NoLayoutObserver);
  // The batch review list is virtualised: it draws rows only into a list with a height.
  vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(function (this: HTMLElement) {
    return this.hasAttribute('data-batch-list') ? 600 : 0;
  });
  vi.useFakeTimers();
  for (const [store, state] of [
    [useDownloadsStore, initial.downloads],
    [useQueuesStore, initial.queues],
    [useCategoriesStore, initial.categories],
    [useSettingsStore, initial.settings],
    [useCredentialsStore, initial.credentials],
    [useUiStore, initial.ui],
  ] as const)
    (store as unknown as { setState: (s: unknown, r: boolean) => void }).setState(state, true);
  pendingDialogUrls.take();
  toasts = [];
  vi.spyOn(toast, 'showToast').mockImplementation((kind, title) => {
    toasts.push([kind, title]);
    return undefined;
  });
  for (const level of ['info', 'warn', 'error', 'debug'] as const) vi.spyOn(console, level).mockImplementation(() => undefined);
});
afterEach(() => {
  uninstallFakeBridge(window);
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const settle = () => act(() => vi.advanceTimersByTimeAsync(0));
const names = () => fakeCalls().map((c) => c.name);

/**
 * The links a hand-over parked, as the dialog that opened took them: the
 * new-download dialog's address, or the batch import's review list.
 */
function parkedUrls(): string[] {
  const single = document.getElementById('newDownloadUrl') as HTMLInputElement | null;
  if (single) return single.value ? [single.value] : [];
  const batch = [...document.querySelectorAll('[data-batch-list] [data-url]')].map((el) => el.getAttribute('data-url')!);
  return batch.length > 0 ? batch : pendingDialogUrls.take();
}

async function mount(config: FakeBridgeConfig | null = {}) {
  if (config) installFakeBridge(window, config);
  const view = render(<AppRoot />);
  await settle();
  await settle();
  return view;
}

const record = (id: string, extra: Partial<Download> = {}): Download => ({
  id,
  url: `https://example.com/${id}`,
  final_url: null,
  filename: id,
  destination: '/tmp',
  size: 10,
  downloaded: 0,
  status: 'queued',
  segments: [],
  queue_id: 'q1',
  category_id: null,
  color: null,
  error: null,
  speed_limit: null,
  created_at: '2026-01-01T00:00:00Z',
  completed_at: null,
  retry_count: 0,
  cookies: null,
  ...extra,
});

describe('start-up', () => {
  it('listens to the engine events, then set-download-url and the extension approvals, and loads settings before logins', async () => {
    const listened: string[] = [];
    installFakeBridge(window);
    const bridge = (window as unknown as { __VELMORA__: { listen: (e: string, h: unknown) => Promise<number> } }).__VELMORA__;
    const original = bridge.listen.bind(bridge);
    bridge.listen = (event, handler) => {
      listened.push(event);
      return original(event, handler);
    };
    await mount(null);
    expect(listened.filter((e) => e !== 'window:close-requested')).toEqual([
      ...LISTEN_ORDER,
      'set-download-url',
      'extension-approval-requested',
    ]);
    expect(names().indexOf('get_settings')).toBeLessThan(names().indexOf('get_credentials'));
  });

  it.each([
    ['a home-relative path', '~/Downloads/X', ['/home/tester/Downloads/X']],
    ['an absolute path', '/data/dl', []],
    ['a "~name" path', '~bob/dl', []],
  ])('expands %s once the settings arrive', async (_name, path, saved) => {
    await mount({ settings: { default_download_path: path } });
    const updates = fakeCalls().filter((c) => c.name === 'update_settings');
    expect(updates.map((c) => (c.args.settings as { default_download_path: string }).default_download_path)).toEqual(saved);
    expect(names().includes('path:home_dir')).toBe(saved.length > 0);
    if (saved.length) expect(names().indexOf('get_settings')).toBeLessThan(names().indexOf('path:home_dir'));
  });

  it('runs outside the shell on the defaults and invokes nothing', async () => {
    await mount(null);
    expect(useSettingsStore.getState()).toMatchObject({ loaded: true, settings: { default_download_path: '~/Downloads/Velmora Downloader' } });
    expect(useCredentialsStore.getState().loaded).toBe(true);
    expect(screen.getByRole('heading', { level: 1 })).toBeTruthy();
  });

  it('under the "system" theme the document follows the preference as it changes; a chosen theme stays', async () => {
    let dark = false;
    const followers = new Set<() => void>();
    vi.stubGlobal('matchMedia', (query: string) => ({
      get matches() {
        return query === '(prefers-color-scheme: dark)' && dark;
      },
      addEventListener: (_type: string, listener: () => void) => followers.add(listener),
      removeEventListener: (_type: string, listener: () => void) => followers.delete(listener),
    }));
    const flip = (to: boolean) =>
      act(() => {
        dark = to;
        for (const follow of [...followers]) follow();
      });
    await mount(null);
    const shown = () => document.documentElement.className;
    expect(shown()).toBe('light');
    flip(true);
    expect(shown()).toBe('dark');
    act(() => useSettingsStore.getState().setTheme('light'));
    flip(true);
    expect(shown()).toBe('light');
    act(() => useSettingsStore.getState().setTheme('system'));
    expect(shown()).toBe('dark');
    flip(false);
    expect(shown()).toBe('light');
  });

  it('shows the console split only in developer mode', async () => {
    const { container } = await mount({ settings: { dev_mode: true } });
    expect(container.querySelector('[data-testid="developer-console"]')).not.toBeNull();
    act(() => useSettingsStore.setState({ settings: { ...useSettingsStore.getState().settings, dev_mode: false } }));
    expect(container.querySelector('[data-testid="developer-console"]')).toBeNull();
    expect(screen.getByRole('main')).toBeTruthy();
  });

  it.each([
    ['MacIntel', true],
    ['Linux x86_64', false],
  ])('shows the title strip on platform %s', async (platform, shown) => {
    vi.spyOn(navigator, 'platform', 'get').mockReturnValue(platform);
    const { container } = await mount();
    // The strip sits directly in the layout; the sidebar's logo header and the header bar are drag regions of their own.
    const strip = container.querySelector(':scope > div > [data-velmora-drag-region]');
    expect(strip?.textContent ?? null).toBe(shown ? 'Velmora Downloader' : null);
  });

  it('hands a set-download-url address to the new-download dialog', async () => {
    await mount();
    act(() => fakeControl().emit('set-download-url', 'https://a.example/f'));
    expect(useUiStore.getState()).toMatchObject({ showNewDownloadDialog: true, urlIntakeNonce: 1 });
    expect(parkedUrls()).toEqual(['https://a.example/f']);
  });
});

describe('shortcuts', () => {
  const press = (key: string, mods: Partial<KeyboardEventInit> = {}) =>
    act(() => {
      window.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...mods }));
    });
  const ui = () => useUiStore.getState();
  const selected = () => [...useDownloadsStore.getState().selectedIds].sort();

  const rows: Array<[string, string, Partial<KeyboardEventInit>, () => unknown, unknown]> = [
    ['Ctrl+N', 'n', { ctrlKey: true }, () => ui().showNewDownloadDialog, true],
    ['Meta+N', 'N', { metaKey: true }, () => ui().showNewDownloadDialog, true],
    ['Ctrl+Shift+I', 'I', { ctrlKey: true, shiftKey: true }, () => ui().showBatchImportDialog, true],
    ['Ctrl+,', ',', { ctrlKey: true }, () => ui().showSettingsDialog, true],
    ['Ctrl+J', 'j', { ctrlKey: true }, () => ui().showQueueManagerDialog, true],
    ['Ctrl+A', 'a', { ctrlKey: true }, selected, ['b']],
    ['Escape', 'Escape', {}, selected, []],
    ['Delete', 'Delete', {}, () => ui().showBulkDeleteDialog, true],
    ['Backspace', 'Backspace', {}, () => ui().showBulkDeleteDialog, true],
    ['Shift+Delete', 'Delete', { shiftKey: true }, () => ui().showBulkDeleteDialog, false],
    ['Ctrl+Shift+N', 'n', { ctrlKey: true, shiftKey: true }, () => ui().showNewDownloadDialog, false],
  ];

  const arrange = () => {
    useQueuesStore.getState().addQueue({ ...defaultQueue(), id: 'q1', name: 'One' });
    for (const r of [record('a'), record('b', { url: 'https://x.example/b' }), record('c', { queue_id: 'q2', url: 'https://x.example/c' })])
      useDownloadsStore.getState().addDownload(r);
    useQueuesStore.getState().setSelectedQueue('q1');
    useDownloadsStore.getState().setSearchQuery('x.example');
    // The selection holds rows in sight only: c, in another queue, would leave it.
    useDownloadsStore.getState().setSelected(['b']);
  };

  it.each(rows)('%s with nothing focused', async (_name, key, mods, read, expected) => {
    await mount(null);
    arrange();
    press(key, mods);
    expect(read()).toEqual(expected);
  });

  it.each(rows)('%s while a field has the focus does nothing', async (_name, key, mods, read) => {
    const { container } = await mount(null);
    arrange();
    const before = read();
    const input = document.createElement('input');
    container.appendChild(input);
    input.focus();
    press(key, mods);
    expect(read()).toEqual(before);
  });

  it.each(rows)('%s while a dialog is open does nothing', async (_name, key, mods, read) => {
    await mount(null);
    arrange();
    const before = read();
    act(() => useUiStore.getState().openConfirmDialog({ title: 'T', description: 'D', onConfirm: () => undefined }));
    press(key, mods);
    expect(read()).toEqual(before);
  });

  it('Delete with nothing selected opens nothing', async () => {
    await mount(null);
    press('Delete');
    expect(ui().showBulkDeleteDialog).toBe(false);
  });

  it.each([
    ['dev mode off', false, null, []],
    ['dev mode on', true, null, [['success', 'DevTools shown or hidden']]],
    ['the toggle failing', true, 'no devtools', [['error', 'Could not show or hide DevTools']]],
  ])('Ctrl+Alt+D with %s', async (_name, devMode, failure, shown) => {
    await mount({
      settings: { dev_mode: devMode },
      answers: failure ? { 'webview:toggle_devtools': { error: failure } } : {},
    });
    toasts = [];
    press('d', { ctrlKey: true, altKey: true });
    await settle();
    expect(toasts).toEqual(shown);
    expect(names().includes('webview:toggle_devtools')).toBe(devMode);
  });

  it('Ctrl+V parks three links for the batch import without raising the nonce', async () => {
    await mount({ clipboard: 'https://a.example https://b.example https://c.example' });
    press('v', { ctrlKey: true });
    await settle();
    expect([ui().showBatchImportDialog, ui().urlIntakeNonce]).toEqual([true, 0]);
    expect(parkedUrls()).toEqual(['https://a.example', 'https://b.example', 'https://c.example']);
  });
});

describe('paste outside fields', () => {
  const paste = (text: string, target: EventTarget = window) => {
    const event = new Event('paste', { bubbles: true, cancelable: true }) as ClipboardEvent;
    Object.defineProperty(event, 'clipboardData', { value: { getData: (f: string) => (f === 'text/plain' ? text : '') } });
    act(() => {
      target.dispatchEvent(event);
    });
    return event;
  };

  it.each([
    ['three links, two equal', 'https://a.example https://b.example https://a.example', [false, true, 1], ['https://a.example', 'https://b.example']],
    ['one link', 'see https://a.example', [true, false, 1], ['https://a.example']],
    ['no links', 'just text', [false, false, 0], []],
  ])('%s', async (_name, text, flags, urls) => {
    await mount(null);
    const event = paste(text);
    const ui = useUiStore.getState();
    expect([ui.showNewDownloadDialog, ui.showBatchImportDialog, ui.urlIntakeNonce]).toEqual(flags);
    expect(parkedUrls()).toEqual(urls);
    expect(event.defaultPrevented).toBe(urls.length > 0);
  });

  it('leaves a paste into a field alone', async () => {
    const { container } = await mount(null);
    const input = document.createElement('input');
    container.appendChild(input);
    const event = paste('https://a.example', input);
    expect(event.defaultPrevented).toBe(false);
    expect(useUiStore.getState().urlIntakeNonce).toBe(0);
  });
});

describe('remove selected', () => {
  it('deletes files of completed downloads only and counts successes', async () => {
    installFakeBridge(window, {
      answers: { delete_download: { fn: (a: Record<string, unknown>) => { if (a.id === 'bad') throw new Error('Database error: locked'); return null; } } },
    });
    for (const r of [record('done', { status: 'completed' }), record('run', { status: 'downloading' }), record('bad', { status: 'completed' })])
      useDownloadsStore.getState().addDownload(r);
    useDownloadsStore.getState().setSelected(['done', 'run', 'bad', 'ghost']);
    useUiStore.getState().setShowBulkDeleteDialog(true);
    await removeSelectedDownloads(true);
    expect(fakeCalls().filter((c) => c.name === 'delete_download').map((c) => c.args)).toEqual([
      { id: 'done', delete_file: true },
      { id: 'run', delete_file: false },
      { id: 'bad', delete_file: true },
    ]);
    expect(toasts).toEqual([['success', 'Removed 2 download(s) and deleted 1 file(s)']]);
    const state = useDownloadsStore.getState();
    expect([state.downloads.size, state.selectedIds.size, useUiStore.getState().showBulkDeleteDialog]).toEqual([0, 0, false]);
  });

  it('counts every known id outside the shell', async () => {
    useDownloadsStore.getState().addDownload(record('a', { status: 'completed' }));
    useDownloadsStore.getState().setSelected(['a', 'ghost']);
    await removeSelectedDownloads(true);
    expect(toasts).toEqual([['success', 'Removed 1 download(s)']]);
  });
});
