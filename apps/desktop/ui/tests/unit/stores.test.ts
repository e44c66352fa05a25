import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { changeLanguage } from '@/i18n/i18n';
import {
  BUILT_IN_CATEGORIES,
  categoryDownloadFolder,
  categoryForFileName,
  defaultQueue,
  displayCategoryName,
  displayQueueName,
  expandHomeFolder,
  useCategoriesStore,
  useCredentialsStore,
  useDownloadsStore,
  useQueuesStore,
  useSettingsStore,
  useUiStore,
  visibleDownloads,
} from '@/stores';
import { NIL_UUID, type Download, type DownloadStatus } from '@/types';
import { fakeCalls, installFakeBridge, uninstallFakeBridge, type FakeBridgeConfig } from '../support/fakeBridge';

const initial = {
  downloads: useDownloadsStore.getState(),
  queues: useQueuesStore.getState(),
  categories: useCategoriesStore.getState(),
  settings: useSettingsStore.getState(),
  credentials: useCredentialsStore.getState(),
  ui: useUiStore.getState(),
};

beforeEach(() => {
  useDownloadsStore.setState(initial.downloads, true);
  useQueuesStore.setState(initial.queues, true);
  useCategoriesStore.setState(initial.categories, true);
  useSettingsStore.setState(initial.settings, true);
  useCredentialsStore.setState(initial.credentials, true);
  useUiStore.setState(initial.ui, true);
});
afterEach(async () => {
  uninstallFakeBridge(window);
  vi.useRealTimers();
  vi.restoreAllMocks();
  await changeLanguage('en');
});

const record = (id: string, extra: Partial<Download> = {}): Download => ({
  id,
  url: `https://example.com/${id}`,
  final_url: null,
  filename: id,
  destination: '/tmp',
  size: 100,
  downloaded: 10,
  status: 'downloading',
  segments: [],
  queue_id: NIL_UUID,
  category_id: null,
  color: null,
  error: null,
  speed_limit: null,
  created_at: '2026-01-01T00:00:00Z',
  completed_at: null,
  retry_count: 0,
  cookies: null,
  speed: 500,
  eta: 9,
  ...extra,
});

const shell = (config: FakeBridgeConfig = {}) => installFakeBridge(window, config);
const put = (...records: Download[]) => records.forEach((r) => useDownloadsStore.getState().addDownload(r));
const get = (id: string) => useDownloadsStore.getState().downloads.get(id)!;

describe('updateStatus', () => {
  const statuses: DownloadStatus[] = ['pending', 'downloading', 'paused', 'completed', 'failed', 'queued', 'cancelled', 'deleted'];
  const rows = statuses.flatMap((status) => [
    [status, 100],
    [status, null],
  ]) as Array<[DownloadStatus, number | null]>;

  it.each(rows)('%s with size %s', (status, size) => {
    vi.useFakeTimers({ now: new Date('2026-03-04T05:06:07.089Z') });
    put(record('a', { size, completed_at: 'earlier' }));
    useDownloadsStore.getState().updateStatus('a', status, status === 'failed' ? 'boom' : null);
    const r = get('a');
    expect(r.status).toBe(status);
    expect(r.error).toBe(status === 'failed' ? 'boom' : null);
    expect([r.speed, r.eta]).toEqual(status === 'downloading' ? [500, 9] : [0, null]);
    expect(r.downloaded).toBe(status === 'completed' && size !== null ? size : 10);
    expect(r.completed_at).toBe(status === 'completed' ? '2026-03-04T05:06:07.089Z' : 'earlier');
  });

  it('leaves an unknown id alone', () => {
    const before = useDownloadsStore.getState().downloads;
    useDownloadsStore.getState().updateStatus('nobody', 'completed', null);
    expect(useDownloadsStore.getState().downloads).toBe(before);
  });
});

describe('progress', () => {
  it.each([
    ['a known total replaces the size', 400, 400],
    ['a null total keeps the size', null, 100],
  ])('%s', (_name, total, size) => {
    put(record('a'));
    useDownloadsStore.getState().updateProgress('a', 50, total, 7, null);
    expect(get('a')).toMatchObject({ downloaded: 50, size, speed: 7, eta: null });
  });

  it.each([
    ['an index in the list', 1, [0, 33]],
    ['an index beyond the list', 2, [0, 0]],
    ['a negative index', -1, [0, 0]],
  ])('segment progress with %s', (_name, index, expected) => {
    const segment = (i: number) => ({ index: i, start: 0, end: 9, downloaded: 0, complete: false });
    put(record('a', { segments: [segment(0), segment(1)] }));
    useDownloadsStore.getState().updateSegmentProgress('a', index, 33);
    expect(get('a').segments.map((s) => s.downloaded)).toEqual(expected);
  });
});

describe('toggleSelected', () => {
  beforeEach(() => {
    // Date order descending: e, d, c, b, a.
    put(...['a', 'b', 'c', 'd', 'e'].map((id, i) => record(id, { created_at: `2026-01-0${i + 1}T00:00:00Z` })));
  });

  it.each([
    ['range downwards', 'd', 'b', ['b', 'c', 'd'], 'b'],
    ['range upwards', 'b', 'd', ['b', 'c', 'd'], 'd'],
    ['same id toggles it off', 'c', 'c', [], 'c'],
  ])('%s', (_name, anchor, target, selected, last) => {
    const store = useDownloadsStore.getState();
    store.toggleSelected(anchor);
    store.toggleSelected(target, true);
    const state = useDownloadsStore.getState();
    expect([...state.selectedIds].sort()).toEqual(selected);
    expect(state.lastSelectedId).toBe(last);
  });

  it('toggles only the clicked row when the anchor is not visible', () => {
    const store = useDownloadsStore.getState();
    store.toggleSelected('a');
    store.setSearchQuery('example.com/d');
    store.toggleSelected('d', true);
    expect([...useDownloadsStore.getState().selectedIds].sort()).toEqual(['a', 'd']);
  });
});

describe('visibleDownloads', () => {
  const rows: Array<[string, Partial<Download>]> = [
    ['d1', { filename: 'Beta.iso', status: 'queued', size: 300, downloaded: 30, created_at: '2026-01-02T00:00:00Z' }],
    ['d2', { filename: 'alpha.zip', status: 'pending', size: 100, downloaded: 100, created_at: '2026-01-03T00:00:00Z' }],
    ['d3', { filename: 'gamma.mp4', status: 'completed', size: null, downloaded: 5, created_at: '2026-01-01T00:00:00Z' }],
    ['d4', { filename: 'delta.pdf', status: 'cancelled', size: 300, downloaded: 150, created_at: '2026-01-02T00:00:00Z', url: 'https://Files.example/ZIP' }],
    ['d5', { filename: 'eps.zip', status: 'paused', size: 0, downloaded: 0, created_at: '2026-01-04T00:00:00Z' }],
  ];
  beforeEach(() => put(...rows.map(([id, extra]) => record(id, extra))));

  const view = (filter: string, searchQuery: string, sortBy: string, sortOrder: string) =>
    visibleDownloads({
      ...useDownloadsStore.getState(),
      filter: filter as never,
      searchQuery,
      sortBy: sortBy as never,
      sortOrder: sortOrder as never,
    }).map((d) => d.id);

  it.each([
    ['all', '', 'date', 'desc', ['d5', 'd2', 'd1', 'd4', 'd3']],
    ['all', '', 'date', 'asc', ['d3', 'd1', 'd4', 'd2', 'd5']],
    ['all', '', 'size', 'asc', ['d3', 'd5', 'd2', 'd1', 'd4']],
    ['all', '', 'size', 'desc', ['d1', 'd4', 'd2', 'd3', 'd5']],
    ['all', '', 'name', 'asc', ['d2', 'd1', 'd4', 'd5', 'd3']],
    ['all', '', 'progress', 'desc', ['d2', 'd4', 'd1', 'd3', 'd5']],
    ['all', '', 'status', 'asc', ['d4', 'd3', 'd5', 'd2', 'd1']],
    ['queued', '', 'date', 'desc', ['d2', 'd1']],
    ['completed', '', 'date', 'desc', ['d3']],
    ['paused', '', 'date', 'desc', ['d5']],
    ['all', 'zip', 'date', 'desc', ['d5', 'd2', 'd4']],
    ['all', ' zip', 'date', 'desc', []],
    ['queued', 'BETA', 'name', 'asc', ['d1']],
    ['unknown', '', 'unknown', 'asc', ['d1', 'd2', 'd3', 'd4', 'd5']],
  ])('filter %s, search "%s", %s %s', (filter, search, sortBy, sortOrder, expected) => {
    expect(view(filter, search, sortBy, sortOrder)).toEqual(expected);
  });

  it('lists one batch in the order it was added, however its records reached the store', () => {
    // The engine gives each record its own time to the nanosecond: forty made
    // in a loop fall within two milliseconds, q01-q32 in the first.
    const names = Array.from({ length: 40 }, (_, i) => `q${String(i + 1).padStart(2, '0')}`);
    const added = (i: number) => `2026-02-01T10:00:00.${String(5_000_000 + (i < 32 ? 0 : 1_000_000) + i * 20_000).padStart(9, '0')}Z`;
    const batch = names.map((name, i) => record(name, { created_at: added(i) }));
    useDownloadsStore.setState({ downloads: new Map([...batch.slice(32), ...batch.slice(0, 32)].map((d) => [d.id, d])) });
    const order = (sortOrder: string) => view('all', '', 'date', sortOrder);
    expect(order('asc')).toEqual(names);
    expect(order('desc')).toEqual([...names].reverse());
  });

  it('returns the same list while unrelated fields change', () => {
    const first = visibleDownloads(useDownloadsStore.getState());
    useDownloadsStore.getState().toggleSelected('d1');
    useDownloadsStore.getState().setFocusedId('d2');
    expect(visibleDownloads(useDownloadsStore.getState())).toBe(first);
  });
});

describe('moveToQueue and removal', () => {
  it('moves known ids and forgets removed ones in the selection', () => {
    put(record('a'), record('b'));
    const store = useDownloadsStore.getState();
    store.moveToQueue(['a', 'ghost'], 'q2');
    store.setSelected(['a', 'b']);
    store.removeDownload('b');
    const state = useDownloadsStore.getState();
    expect(get('a').queue_id).toBe('q2');
    expect([...state.downloads.keys()]).toEqual(['a']);
    expect([...state.selectedIds]).toEqual(['a']);
  });
});

describe('queues', () => {
  it('ignores the removal of the Default queue and clears a removed selection', () => {
    const store = useQueuesStore.getState();
    store.addQueue({ ...defaultQueue(), id: 'q2', name: 'Night' });
    store.setSelectedQueue('q2');
    store.removeQueue(NIL_UUID);
    store.removeQueue('q2');
    const state = useQueuesStore.getState();
    expect([...state.queues.keys()]).toEqual([NIL_UUID]);
    expect(state.selectedQueueId).toBeNull();
  });
});

describe('addConsoleLog', () => {
  const add = (level: string, n: number) => {
    for (let i = 0; i < n; i += 1) useUiStore.getState().addConsoleLog({ level, message: `${level} ${i}` });
  };
  const messages = (level: string) =>
    useUiStore.getState().consoleLogs.filter((l) => l.level === level).map((l) => l.message);

  it('keeps the newest 200 info lines without touching the other levels', () => {
    add('warn', 3);
    add('info', 250);
    add('debug', 1);
    expect(messages('info')[0]).toBe('info 50');
    expect(messages('info').at(-1)).toBe('info 249');
    expect(messages('info')).toHaveLength(200);
    expect(messages('warn')).toEqual(['warn 0', 'warn 1', 'warn 2']);
    expect(useUiStore.getState().consoleLogs.at(-1)!.message).toBe('debug 0');
  });

  it('reads a limit of 0 as 100 and drops unknown levels', () => {
    useUiStore.getState().setConsoleLogLimits({ error: 0 });
    add('error', 120);
    add('trace', 2);
    expect(messages('error')[0]).toBe('error 20');
    expect(messages('trace')).toEqual([]);
  });
});

describe('routeUrlIntake', () => {
  it.each([
    [0, false, false],
    [1, true, false],
    [3, false, true],
  ])('%i links', (count, single, batch) => {
    useUiStore.setState({ showNewDownloadDialog: true, showBatchImportDialog: true });
    useUiStore.getState().routeUrlIntake(count);
    const state = useUiStore.getState();
    expect([state.showNewDownloadDialog, state.showBatchImportDialog, state.urlIntakeNonce]).toEqual([single, batch, 1]);
  });
});

describe('store functions', () => {
  it.each([
    ['A.PDF', 'Documents'],
    ['x.tar.gz', 'Archives'],
    ['README', null],
    ['', null],
    ['deb', 'Programs'],
  ])('categoryForFileName(%s)', (name, category) => {
    expect(categoryForFileName(name)?.name ?? null).toBe(category);
  });

  it.each([
    ['~', '/home/tester'],
    ['~/x', '/home/tester/x'],
    ['~bob/x', '~bob/x'],
    ['~Downloads', '~Downloads'],
    ['/abs', '/abs'],
  ])('expandHomeFolder(%s) inside the shell', async (path, expected) => {
    shell({ homeDir: '/home/tester/' });
    expect(await expandHomeFolder(path)).toBe(expected);
  });

  it('leaves paths unchanged outside the shell and when the lookup fails', async () => {
    expect(await expandHomeFolder('~/x')).toBe('~/x');
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    shell({ answers: { 'path:home_dir': { error: 'no home' } } });
    expect(await expandHomeFolder('~/x')).toBe('~/x');
  });

  it('places a category without a custom path under the default folder', async () => {
    shell();
    useSettingsStore.setState({ settings: { ...useSettingsStore.getState().settings, default_download_path: '~/D' } });
    useCategoriesStore.getState().updateCategory(BUILT_IN_CATEGORIES[0].id, { name: 'Tunes' });
    useCategoriesStore.getState().addCategory({ id: 'c7', name: 'Own', icon: 'box', color: '#000000', extensions: [], customPath: '~/own' });
    expect(await categoryDownloadFolder(BUILT_IN_CATEGORIES[0].id)).toBe('/home/tester/D/Tunes');
    expect(await categoryDownloadFolder('c7')).toBe('/home/tester/own');
    expect(await categoryDownloadFolder('unknown')).toBe('/home/tester/D');
  });

  it.each([
    ['fr', 'Default', 'Par défaut'],
    ['fr', 'Mine', 'Mine'],
    ['en', 'Default', 'Default'],
  ])('displayQueueName in %s for "%s"', async (lang, name, shown) => {
    await changeLanguage(lang);
    expect(displayQueueName({ id: NIL_UUID, name })).toBe(shown);
    expect(displayQueueName({ id: 'other', name: 'Default' })).toBe('Default');
  });

  it.each([
    ['fr', 'Music', 'Musique'],
    ['fr', 'Songs', 'Songs'],
  ])('displayCategoryName in %s for "%s"', async (lang, name, shown) => {
    await changeLanguage(lang);
    expect(displayCategoryName({ id: BUILT_IN_CATEGORIES[0].id, name })).toBe(shown);
    expect(displayCategoryName({ id: 'custom', name: 'Music' })).toBe('Music');
  });
});

describe('settings and credentials with the engine', () => {
  it('marks both loaded at once outside the shell, and the writers refuse', async () => {
    await useSettingsStore.getState().loadFromBackend();
    await useCredentialsStore.getState().loadFromBackend();
    expect([useSettingsStore.getState().loaded, useCredentialsStore.getState().loaded]).toEqual([true, true]);
    await expect(useCredentialsStore.getState().deleteCredential('x')).rejects.toThrow('Not running in the desktop app');
  });

  it('lays the answer over the defaults and keeps the page-only keys', async () => {
    shell({ settings: { theme: 'dark', max_retries: 2 } });
    useSettingsStore.setState({ settings: { ...useSettingsStore.getState().settings, notify_sound: false } });
    await useSettingsStore.getState().loadFromBackend();
    const { settings, loaded } = useSettingsStore.getState();
    expect(loaded).toBe(true);
    expect(settings).toMatchObject({ theme: 'dark', max_retries: 2, notify_sound: false, notify_on_error: true });
    expect(settings.proxy).toBeDefined();
  });

  it('marks the settings loaded when the engine fails, and saves the whole record', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    shell({ answers: { get_settings: { error: 'Core not initialized' } } });
    await useSettingsStore.getState().loadFromBackend();
    expect(useSettingsStore.getState()).toMatchObject({ loaded: true, settings: { theme: 'system' } });
    useSettingsStore.getState().setTheme('light');
    await vi.waitFor(() => expect(fakeCalls().some((c) => c.name === 'update_settings')).toBe(true));
    const sent = fakeCalls().find((c) => c.name === 'update_settings')!.args.settings as Record<string, unknown>;
    expect(sent).toMatchObject({ theme: 'light', notify_sound: true, auto_check_updates: true });
  });

  it('passes the engine text of a failed write on and keeps the list', async () => {
    shell({ answers: { add_credential: { error: 'Database error: locked' } } });
    const credential = { id: 'c', domain: 'x', protocol: 'any', username: 'u', password: 'p', enabled: true, created_at: 'now', last_used_at: null, notes: null };
    await expect(useCredentialsStore.getState().addCredential(credential)).rejects.toThrow('Database error: locked');
    expect(useCredentialsStore.getState().credentials).toEqual([]);
  });
});
