import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as toast from '@/kit/toast';
import { confirmResetPageData, RESET_STORAGE_KEYS } from '@/header/developerTools';
import { clearListedWithStatus } from '@/header/clearByStatus';
import { removeMenuState, runningQueues, startableQueues } from '@/header/menuState';
import {
  addImportedEntries,
  buildPageExportFile,
  isSafeImportDestination,
  pageExportText,
  planImport,
} from '@/header/pageDataFile';
import { resumePersistence } from '@/stores/persistence';
import { defaultQueue, useDownloadsStore, useUiStore, visibleDownloads } from '@/stores';
import type { Download, Queue } from '@/types';
import { fakeCalls, installFakeBridge, uninstallFakeBridge, type FakeBridgeConfig } from '../support/fakeBridge';

const NIL = '00000000-0000-0000-0000-000000000000';
const Q2 = '22222222-2222-4222-8222-222222222222';

function download(id: string, status: Download['status'], extra: Partial<Download> = {}): Download {
  return {
    id,
    url: `https://files.example/${id}.zip`,
    final_url: 'https://cdn.example/x',
    filename: `${id}.zip`,
    destination: '/home/u/Downloads',
    size: 10,
    downloaded: 3,
    status,
    segments: [],
    queue_id: NIL,
    category_id: 'c',
    color: null,
    error: null,
    speed_limit: null,
    created_at: '2026-01-01T00:00:00Z',
    completed_at: null,
    retry_count: 0,
    cookies: 'secret',
    ...extra,
  };
}

const queue = (id: string, name: string): Queue => ({ ...defaultQueue(), id, name });
const toasts: Array<[string, string]> = [];
const initialDownloads = useDownloadsStore.getState();
const initialUi = useUiStore.getState();

beforeEach(() => {
  toasts.length = 0;
  vi.spyOn(toast, 'showToast').mockImplementation((kind, title) => {
    toasts.push([kind, title]);
    return undefined;
  });
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  useDownloadsStore.setState(initialDownloads, true);
  useUiStore.setState(initialUi, true);
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
  uninstallFakeBridge(window);
  resumePersistence();
});

function seed(downloads: Download[], fields: Partial<ReturnType<typeof useDownloadsStore.getState>> = {}) {
  useDownloadsStore.setState({ downloads: new Map(downloads.map((d) => [d.id, d])), ...fields });
}

describe('the page export file', () => {
  const file = () =>
    buildPageExportFile(visibleDownloads(useDownloadsStore.getState()), [queue(NIL, 'Default'), queue(Q2, 'Night')], new Date('2026-02-03T04:05:06.007Z'));

  it('holds its keys in order, six per download, indented by two spaces', () => {
    seed([download('a', 'completed', { size: null })]);
    const text = pageExportText(file());
    const parsed = JSON.parse(text);
    expect(Object.keys(parsed)).toEqual(['version', 'exportedAt', 'downloads', 'queues']);
    expect(parsed.version).toBe('1.0');
    expect(parsed.exportedAt).toMatch(/\.\d{3}Z$/);
    expect(parsed.downloads).toEqual([
      { url: 'https://files.example/a.zip', filename: 'a.zip', destination: '/home/u/Downloads', status: 'completed', size: null, queue_id: NIL },
    ]);
    expect(Object.keys(parsed.downloads[0])).toEqual(['url', 'filename', 'destination', 'status', 'size', 'queue_id']);
    expect(text.split('\n')[1]).toBe('  "version": "1.0",');
  });

  it('with a search holds only the matching downloads but every queue', () => {
    seed([download('alpha', 'paused'), download('beta', 'paused')], { searchQuery: 'alp' });
    const parsed = file();
    expect(parsed.downloads.map((d) => d.filename)).toEqual(['alpha.zip']);
    expect(parsed.queues.map((q) => q.name)).toEqual(['Default', 'Night']);
  });
});

describe('import validation', () => {
  it.each([
    ['not JSON', '{oops', 'unreadable'],
    ['no version', JSON.stringify({ downloads: [] }), 'invalidFormat'],
    ['empty version', JSON.stringify({ version: '', downloads: [{}] }), 'invalidFormat'],
    ['version 0', JSON.stringify({ version: 0, downloads: [{}] }), 'invalidFormat'],
    ['downloads null', JSON.stringify({ version: '1.0', downloads: null }), 'invalidFormat'],
    ['downloads false', JSON.stringify({ version: '1.0', downloads: false }), 'invalidFormat'],
    ['a bare number', '5', 'invalidFormat'],
    ['null', 'null', 'invalidFormat'],
    ['downloads an object', JSON.stringify({ version: '1.0', downloads: { a: 1 } }), 'unreadable'],
    ['downloads a text', JSON.stringify({ version: '1.0', downloads: 'abc' }), 'unreadable'],
    ['version 2 with a list', JSON.stringify({ version: 2, downloads: [] }), 'entries'],
  ])('%s → %s', (_name, text, kind) => {
    expect(planImport(text).kind).toBe(kind);
  });

  it.each([
    ['/home/u/Downloads', true],
    ['/data/x y/z', true],
    ['Downloads', false],
    ['~/x', false],
    ['/home/tester/.config/autostart', false],
    ['/tmp/../etc', false],
    ['/home/u/./x', false],
    ['', false],
    [undefined, false],
    [42, false],
  ])('destination %j is safe: %s', (destination, safe) => {
    expect(isSafeImportDestination(destination)).toBe(safe);
  });

  it('adds only entries with a safe destination; engine refusals are not counted', async () => {
    installFakeBridge(window, {
      answers: {
        add_download: {
          fn: (a: Record<string, unknown>) => {
            if (typeof a.url !== 'string' || !/^https?:/.test(a.url) || typeof a.queue_id !== 'string')
              throw new Error(`Invalid URL: ${String(a.url)}`);
            return { id: 'x' };
          },
        },
      },
    } as FakeBridgeConfig);
    const entries = [
      { url: 'https://a/1', destination: '/d', queue_id: NIL },
      'not an object',
      { url: 'https://a/2', destination: '/d', queue_id: NIL, filename: 'ignored', cookies: 'no' },
      { destination: '/d', queue_id: NIL },
      { url: 'https://a/3', destination: '/d' },
      { url: 'file:///etc/passwd', destination: '/d', queue_id: NIL },
      { url: 'ftp://a/4', destination: '/d', queue_id: NIL },
      { url: 'https://a/5', destination: '/home/u/.local/share', queue_id: NIL },
      { url: 'https://a/6', queue_id: NIL },
    ];
    expect(await addImportedEntries(entries)).toBe(2);
    expect(fakeCalls().filter((c) => c.name === 'add_download').map((c) => c.args)).toEqual([
      { url: 'https://a/1', destination: '/d', queue_id: NIL },
      { url: 'https://a/2', destination: '/d', queue_id: NIL },
      { destination: '/d', queue_id: NIL },
      { url: 'https://a/3', destination: '/d' },
      { url: 'file:///etc/passwd', destination: '/d', queue_id: NIL },
      { url: 'ftp://a/4', destination: '/d', queue_id: NIL },
    ]);
  });
});

describe('menu states', () => {
  const queues = new Map([
    [NIL, queue(NIL, 'Default')],
    [Q2, queue(Q2, 'Night')],
  ]);
  it.each([
    ['nothing listed', [], [], [], { removeSelected: false, clearCompleted: false, clearFailed: false, any: false }],
    ['paused in Night', [download('a', 'paused', { queue_id: Q2 })], [Q2], [], { removeSelected: false, clearCompleted: false, clearFailed: false, any: false }],
    ['pending and downloading', [download('a', 'downloading', { queue_id: Q2 }), download('b', 'pending')], [NIL], [Q2], { removeSelected: false, clearCompleted: false, clearFailed: false, any: false }],
    ['queued in both, store order', [download('a', 'queued', { queue_id: Q2 }), download('b', 'queued')], [NIL, Q2], [], { removeSelected: false, clearCompleted: false, clearFailed: false, any: false }],
    ['completed and failed', [download('a', 'completed'), download('b', 'failed'), download('c', 'cancelled')], [], [], { removeSelected: false, clearCompleted: true, clearFailed: true, any: true }],
  ] as const)('%s', (_name, listed, startable, running, remove) => {
    expect(startableQueues(listed, queues).map((q) => q.id)).toEqual(startable);
    expect(runningQueues(listed, queues).map((q) => q.id)).toEqual(running);
    expect(removeMenuState(listed, 0)).toEqual(remove);
  });

  it('a selection alone enables Remove and Remove selected', () => {
    expect(removeMenuState([], 2)).toEqual({ removeSelected: true, clearCompleted: false, clearFailed: false, any: true });
  });
});

describe('Clear completed', () => {
  it('with a search takes only the matching completed downloads, and counts them', async () => {
    installFakeBridge(window);
    seed([download('alpha', 'completed'), download('alps', 'completed'), download('beta', 'completed'), download('alpine', 'failed')], {
      searchQuery: 'alp',
    });
    clearListedWithStatus('completed');
    const config = useUiStore.getState().confirmDialogConfig!;
    expect(config.description).toBe('2 completed download(s) will be removed from the list. The downloaded files will not be deleted.');
    expect(config.variant).toBe('primary');
    await config.onConfirm();
    expect([...useDownloadsStore.getState().downloads.keys()].sort()).toEqual(['alpine', 'beta']);
    expect(fakeCalls().filter((c) => c.name === 'delete_download').map((c) => c.args)).toEqual([
      { id: 'alpha', delete_file: false },
      { id: 'alps', delete_file: false },
    ]);
    expect(toasts).toEqual([['success', 'Cleared 2 completed download(s)']]);
  });

  it('a failed deletion is logged and the loop goes on', async () => {
    installFakeBridge(window, { answers: { delete_download: { sequence: [{ error: 'Database error: locked' }, { value: null }] } } });
    seed([download('a', 'failed'), download('b', 'failed')]);
    clearListedWithStatus('failed');
    await useUiStore.getState().confirmDialogConfig!.onConfirm();
    expect(useDownloadsStore.getState().downloads.size).toBe(0);
    expect(toasts).toEqual([['success', 'Cleared 2 failed download(s)']]);
  });
});

describe('reset of the page data', () => {
  const storedDownloads = () => localStorage.getItem('velmora-downloads');

  it('cancelling suspends nothing and removes nothing', () => {
    installFakeBridge(window);
    for (const key of RESET_STORAGE_KEYS) localStorage.setItem(key, 'kept');
    confirmResetPageData(() => undefined);
    useUiStore.getState().confirmDialogConfig!.onCancel?.();
    useUiStore.getState().closeConfirmDialog();
    for (const key of RESET_STORAGE_KEYS) expect(localStorage.getItem(key)).toBe('kept');
    seed([download('a', 'paused')]);
    expect(storedDownloads()).toContain('"a"');
  });

  it('after confirming, the keys go, a store change writes nothing, and the reload comes 1 s later', async () => {
    vi.useFakeTimers();
    installFakeBridge(window);
    for (const key of [...RESET_STORAGE_KEYS, 'velmora-theme', 'velmora:lang', 'velmora-batch-import']) localStorage.setItem(key, 'x');
    const reload = vi.fn();
    confirmResetPageData(reload);
    const config = useUiStore.getState().confirmDialogConfig!;
    expect([config.title, config.confirmLabel, config.variant, config.cancelLabel]).toEqual(['Reset app data', 'Reset everything', 'destructive', undefined]);
    await config.onConfirm();
    for (const key of RESET_STORAGE_KEYS) expect(localStorage.getItem(key)).toBeNull();
    expect(['velmora-theme', 'velmora:lang', 'velmora-batch-import'].map((k) => localStorage.getItem(k))).toEqual(['x', 'x', 'x']);
    seed([download('a', 'downloading')]);
    useDownloadsStore.getState().updateProgress('a', 5, 10, 1, 1);
    expect(storedDownloads()).toBeNull();
    expect(fakeCalls().some((c) => c.name === 'clear_all_downloads')).toBe(true);
    expect(toasts).toEqual([['success', 'All data cleared. Reloading…']]);
    vi.advanceTimersByTime(999);
    expect(reload).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(reload).toHaveBeenCalled();
  });
});
