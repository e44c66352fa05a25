import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Download } from '@/types';

// Each case writes local storage first and then loads the stores afresh, as a
// page start does: the entries are read while the modules are created.
async function freshStores() {
  vi.resetModules();
  return import('@/stores');
}

type Stores = Awaited<ReturnType<typeof freshStores>>;

const NIL = '00000000-0000-0000-0000-000000000000';
const ID = '11111111-2222-4333-8444-555555555555';

const record = (id: string, extra: Partial<Download> = {}): Download => ({
  id,
  url: `https://example.com/${id}.zip`,
  final_url: null,
  filename: `${id}.zip`,
  destination: '/tmp',
  size: 100,
  downloaded: 0,
  status: 'queued',
  segments: [],
  queue_id: NIL,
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

const entry = (state: unknown, version: unknown = 0) => JSON.stringify({ state, version });

afterEach(() => {
  vi.restoreAllMocks();
});

describe('stored entries that are unusable or odd', () => {
  it.each([
    ['empty text', 'velmora-downloads', '', (s: Stores) => s.useDownloadsStore.getState().downloads.size, 0],
    ['not JSON', 'velmora-downloads', '{oops', (s: Stores) => s.useDownloadsStore.getState().downloads.size, 0],
    ['JSON that is not an object', 'velmora-downloads', '[1,2]', (s: Stores) => s.useDownloadsStore.getState().downloads.size, 0],
    ['version 1', 'velmora-downloads', entry({ downloads: [[ID, record(ID)]] }, 1), (s: Stores) => s.useDownloadsStore.getState().downloads.size, 0],
    ['version "x"', 'velmora-downloads', entry({ downloads: [[ID, record(ID)]] }, 'x'), (s: Stores) => s.useDownloadsStore.getState().downloads.size, 1],
    ['downloads as an object', 'velmora-downloads', entry({ downloads: { [ID]: record(ID) } }), (s: Stores) => [...s.useDownloadsStore.getState().downloads.keys()], [ID]],
    ['pairs that are not [text, object]', 'velmora-downloads', entry({ downloads: [[ID, record(ID)], [5, record('x')], ['y', 'text'], ['z'], 'w'] }), (s: Stores) => [...s.useDownloadsStore.getState().downloads.keys()], [ID]],
    ['selectedIds not an array', 'velmora-downloads', entry({ downloads: [], selectedIds: 'abc' }), (s: Stores) => s.useDownloadsStore.getState().selectedIds.size, 0],
    ['queues without the nil id', 'velmora-queues', entry({ queues: [[ID, { id: ID, name: 'Night' }]], selectedQueueId: ID }), (s: Stores) => [...s.useQueuesStore.getState().queues.keys()], [NIL, ID]],
    ['categories, empty list', 'velmora-categories', entry({ categories: [], selectedCategoryId: null }), (s: Stores) => s.useCategoriesStore.getState().categories.size, 6],
  ])('%s', async (_name, key, text, read, expected) => {
    localStorage.setItem(key, text);
    const stores = await freshStores();
    expect(read(stores)).toEqual(expected);
    // The broken text stays in place until the store's next change.
    expect(localStorage.getItem(key)).toBe(text);
  });

  it('resets categories with a non-UUID id, warns, and drops the selection', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    localStorage.setItem(
      'velmora-categories',
      entry({ categories: [['not-a-uuid', { id: 'not-a-uuid', name: 'X', extensions: [] }]], selectedCategoryId: 'not-a-uuid' }),
    );
    const { useCategoriesStore } = await freshStores();
    const state = useCategoriesStore.getState();
    expect([...state.categories.keys()].map((id) => id.slice(-4))).toEqual(['0001', '0002', '0003', '0004', '0005', '0006']);
    expect(state.selectedCategoryId).toBeNull();
    expect(warn).toHaveBeenCalledWith(
      '[Categories] Found corrupted category data with invalid IDs, resetting to defaults',
    );
  });
});

describe('stored download records that cannot be shown', () => {
  const broken = (extra: Record<string, unknown>) => {
    const r: Record<string, unknown> = { ...record('x') };
    for (const [key, value] of Object.entries(extra)) {
      if (value === undefined) delete r[key];
      else r[key] = value;
    }
    return r;
  };

  it.each(['name', 'status', 'size', 'progress', 'date'])('are dropped with one warning; sorted by %s the rest shows', async (sortBy) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    localStorage.setItem(
      'velmora-downloads',
      entry({
        downloads: [
          ['b', record('b')],
          ['no-name', broken({ id: 'no-name', filename: undefined })],
          ['no-status', broken({ id: 'no-status', status: undefined })],
          ['odd-status', broken({ id: 'odd-status', status: 'exploded' })],
          ['a', record('a')],
        ],
        sortBy,
        sortOrder: 'asc',
      }),
    );
    const { useDownloadsStore, visibleDownloads } = await freshStores();
    expect(visibleDownloads(useDownloadsStore.getState()).map((d) => d.id).sort()).toEqual(['a', 'b']);
    expect(warn.mock.calls).toEqual([['[Downloads] Dropped 3 stored download record(s) that could not be read']]);
  });

  it.each(['name', 'status', 'size', 'progress', 'date'])('sorting by %s is total over missing fields', async (sortBy) => {
    const { useDownloadsStore, visibleDownloads } = await freshStores();
    const store = useDownloadsStore.getState();
    for (const r of [record('a'), broken({ id: 'z', filename: undefined, status: undefined, size: undefined, downloaded: undefined, created_at: undefined }), record('b')])
      store.addDownload(r as unknown as Download);
    store.setSortBy(sortBy as 'name');
    for (const order of ['asc', 'desc'] as const) {
      store.setSortOrder(order);
      expect(visibleDownloads(useDownloadsStore.getState()).map((d) => d.id).sort()).toEqual(['a', 'b', 'z']);
    }
  });
});

describe('writing entries', () => {
  it('round-trips Maps and Sets and writes search and selection blank', async () => {
    let stores = await freshStores();
    const downloads = stores.useDownloadsStore.getState();
    downloads.addDownload(record(ID));
    downloads.addDownload(record('b'));
    downloads.setSelected([ID]);
    downloads.setSearchQuery('zip');
    downloads.setFilter('queued');
    downloads.setSortBy('name');
    downloads.setSortOrder('asc');
    const written = JSON.parse(localStorage.getItem('velmora-downloads')!);
    expect(written.version).toBe(0);
    expect(written.state.downloads.map((pair: [string, unknown]) => pair[0])).toEqual([ID, 'b']);
    expect(written.state).toMatchObject({ selectedIds: [], searchQuery: '', lastSelectedId: null, focusedId: null });

    stores = await freshStores();
    const restored = stores.useDownloadsStore.getState();
    expect(restored.downloads).toBeInstanceOf(Map);
    expect([...restored.downloads.keys()]).toEqual([ID, 'b']);
    expect(restored.selectedIds).toBeInstanceOf(Set);
    expect(restored.selectedIds.size).toBe(0);
    expect([restored.filter, restored.sortBy, restored.sortOrder, restored.searchQuery]).toEqual(['queued', 'name', 'asc', '']);
  });

  it('writes cookies as null while the store in memory keeps them', async () => {
    const { useDownloadsStore } = await freshStores();
    useDownloadsStore.getState().addDownload(record(ID, { cookies: 'session=secret' }));
    expect(useDownloadsStore.getState().downloads.get(ID)!.cookies).toBe('session=secret');
    const text = localStorage.getItem('velmora-downloads')!;
    expect(text).not.toContain('secret');
    expect(JSON.parse(text).state.downloads[0][1]).toHaveProperty('cookies', null);
  });

  it('keeps working in memory when the storage refuses writes', async () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    const { useDownloadsStore, useQueuesStore } = await freshStores();
    useDownloadsStore.getState().addDownload(record(ID));
    useQueuesStore.getState().setSelectedQueue(NIL);
    expect(useDownloadsStore.getState().downloads.has(ID)).toBe(true);
    expect(useQueuesStore.getState().selectedQueueId).toBe(NIL);
  });

  it('writes nothing once persistence is suspended', async () => {
    const { useDownloadsStore, useBatchImportOptionsStore, useSettingsStore, suspendPersistence } = await freshStores();
    suspendPersistence();
    useDownloadsStore.getState().addDownload(record(ID));
    useBatchImportOptionsStore.getState().setHideHtmlPages(true);
    useSettingsStore.getState().updateSettings({ notify_sound: false });
    for (const key of ['velmora-downloads', 'velmora-batch-import', 'velmora-settings'])
      expect(localStorage.getItem(key)).toBeNull();
  });

  it('reads the entry synchronously when the store is created', async () => {
    localStorage.setItem('velmora-batch-import', entry({ hideHtmlPages: true, startImmediately: true }));
    const { useBatchImportOptionsStore } = await freshStores();
    // No await between creation and reading: hydration is not deferred.
    expect(useBatchImportOptionsStore.getState()).toMatchObject({ hideHtmlPages: true, startImmediately: true });
    expect(useBatchImportOptionsStore.persist.hasHydrated()).toBe(true);
  });

  it('keeps the seven page-only settings under velmora-settings', async () => {
    let stores = await freshStores();
    stores.useSettingsStore.getState().updateSettings({ notify_sound: false, toast_show_info: false, theme: 'dark' });
    const written = JSON.parse(localStorage.getItem('velmora-settings')!);
    expect(written).toEqual({
      state: {
        notify_on_complete: true,
        notify_on_error: true,
        notify_sound: false,
        toast_show_success: true,
        toast_show_error: true,
        toast_show_info: false,
        auto_check_updates: true,
      },
      version: 0,
    });
    stores = await freshStores();
    const { settings } = stores.useSettingsStore.getState();
    expect([settings.notify_sound, settings.toast_show_info, settings.theme]).toEqual([false, false, 'system']);
  });
});
