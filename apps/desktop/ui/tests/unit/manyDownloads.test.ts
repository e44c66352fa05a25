import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BULK_IN_FLIGHT, runBulk } from '@/downloads/bulkActions';
import { EVENT_BATCH_MS, registerEngineEventListeners } from '@/engine';
import { PROGRESS_BATCH_MS } from '@/engine/eventBridge';
import * as toast from '@/kit/toast';
import { useDownloadsStore } from '@/stores';
import { PROGRESS_WRITE_MS, throttledProgressStorage } from '@/stores/progressWrites';
import type { Download, DownloadStatus } from '@/types';
import { fakeCalls, fakeControl, installFakeBridge, uninstallFakeBridge } from '../support/fakeBridge';
import { record as pageRecord } from '../support/pageData';

// A page with many running downloads: events arrive in floods and the user acts on many rows at once.

const initial = useDownloadsStore.getState();
let teardown: () => void = () => undefined;

// Two segments: progress events name them.
const record = (id: string, status: DownloadStatus = 'downloading'): Download =>
  pageRecord(id, status, {
    segments: [
      { index: 0, start: 0, end: 499, downloaded: 0, status: 'downloading' },
      { index: 1, start: 500, end: 999, downloaded: 0, status: 'downloading' },
    ],
  }) as unknown as Download;

const ids = (n: number) => Array.from({ length: n }, (_, i) => `d${i}`);
const seed = (records: Download[], selected: string[] = []) =>
  useDownloadsStore.setState({ downloads: new Map(records.map((r) => [r.id, r])), selectedIds: new Set(selected) });
const shown = (id: string) => useDownloadsStore.getState().downloads.get(id)!;
const stored = (id: string) => {
  const text = localStorage.getItem('velmora-downloads');
  const pairs: Array<[string, Download]> = text ? JSON.parse(text).state.downloads : [];
  return pairs.find(([key]) => key === id)?.[1];
};

beforeEach(() => {
  vi.useFakeTimers();
  throttledProgressStorage.flush();
  localStorage.clear();
  useDownloadsStore.setState(initial, true);
  vi.spyOn(toast, 'showToast').mockImplementation(() => undefined);
  for (const level of ['info', 'warn', 'error', 'debug'] as const) vi.spyOn(console, level).mockImplementation(() => undefined);
});
afterEach(() => {
  teardown();
  teardown = () => undefined;
  uninstallFakeBridge(window);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('a flood of progress events', () => {
  async function listening() {
    installFakeBridge(window);
    teardown = registerEngineEventListeners();
    await vi.advanceTimersByTimeAsync(0);
    // The start-up reading of the engine's list was written: a period passes before the first progress.
    await vi.advanceTimersByTimeAsync(PROGRESS_WRITE_MS);
  }
  const emit = (event: string, type: string, payload: unknown) =>
    fakeControl().emit(event, fakeControl().envelope(type, payload));
  const progress = (id: string, downloaded: number) =>
    emit('download-progress', 'DownloadProgress', { id, downloaded, total: 1000, speed: 5, eta: 1 });
  const segment = (id: string, segmentIndex: number, downloaded: number) =>
    emit('segment-progress', 'SegmentProgress', { downloadId: id, segmentIndex, downloaded });

  it('is taken in one change of the store per batch, the newest value of each download last', async () => {
    seed(ids(3).map((id) => record(id)));
    await listening();
    const changes: Array<Map<string, Download>> = [];
    const unsubscribe = useDownloadsStore.subscribe((s, before) => {
      if (s.downloads !== before.downloads) changes.push(s.downloads);
    });
    for (let step = 1; step <= 5; step++) for (const id of ids(3)) {
      progress(id, step * 10);
      segment(id, 1, step);
    }
    expect(changes).toEqual([]);
    await vi.advanceTimersByTimeAsync(EVENT_BATCH_MS);
    unsubscribe();
    expect(changes).toHaveLength(1);
    for (const id of ids(3)) {
      expect(changes[0].get(id)).toMatchObject({ downloaded: 50, speed: 5 });
      expect(changes[0].get(id)!.segments[1]).toMatchObject({ downloaded: 5 });
    }
  });

  it('comes to the stores at most once per progress period, and any other event brings its batch at once', async () => {
    seed([record('a'), record('b')]);
    await listening();
    progress('a', 10);
    await vi.advanceTimersByTimeAsync(EVENT_BATCH_MS);
    expect(shown('a').downloaded).toBe(10);
    progress('a', 20);
    // Half a second after the previous batch of progress alone.
    await vi.advanceTimersByTimeAsync(PROGRESS_BATCH_MS - 1);
    expect(shown('a').downloaded).toBe(10);
    await vi.advanceTimersByTimeAsync(1);
    expect(shown('a').downloaded).toBe(20);

    progress('a', 30);
    emit('download-status', 'DownloadStatusChanged', { id: 'b', status: 'paused', error: null });
    await vi.advanceTimersByTimeAsync(EVENT_BATCH_MS);
    expect([shown('a').downloaded, shown('b').status]).toEqual([30, 'paused']);
  });

  it('reaches the page storage at most once a period, while a status change is written at once', async () => {
    seed([record('a'), record('b')]);
    await listening();
    progress('a', 10);
    await vi.advanceTimersByTimeAsync(EVENT_BATCH_MS);
    expect(stored('a')).toMatchObject({ downloaded: 10 });
    progress('a', 20);
    await vi.advanceTimersByTimeAsync(PROGRESS_BATCH_MS);
    expect(shown('a').downloaded).toBe(20);
    expect(stored('a')).toMatchObject({ downloaded: 10 });
    // The held write comes when the period ends, with the newest figures.
    progress('a', 30);
    await vi.advanceTimersByTimeAsync(PROGRESS_WRITE_MS);
    expect(stored('a')).toMatchObject({ downloaded: 30 });

    progress('a', 40);
    await vi.advanceTimersByTimeAsync(PROGRESS_BATCH_MS);
    emit('download-status', 'DownloadStatusChanged', { id: 'b', status: 'paused', error: null });
    await vi.advanceTimersByTimeAsync(EVENT_BATCH_MS);
    expect([stored('a')?.downloaded, stored('b')?.status]).toEqual([40, 'paused']);
  });

  it('writes what is held when the page goes away', async () => {
    seed([record('a')]);
    await listening();
    progress('a', 10);
    await vi.advanceTimersByTimeAsync(EVENT_BATCH_MS);
    progress('a', 20);
    await vi.advanceTimersByTimeAsync(PROGRESS_BATCH_MS);
    expect(stored('a')).toMatchObject({ downloaded: 10 });
    window.dispatchEvent(new Event('pagehide'));
    expect(stored('a')).toMatchObject({ downloaded: 20 });
  });
});

describe('moving through the list', () => {
  it('rewrites no stored list for a focus or a selection change, and does for a record change', () => {
    seed(ids(3).map((id) => record(id)));
    const written: string[] = [];
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation((key: string) => void written.push(key));
    const store = useDownloadsStore.getState();
    store.setFocusedId('d1');
    store.toggleSelected('d1');
    store.toggleSelected('d2', true);
    store.clearSelection();
    expect(written).toEqual([]);
    store.updateStatus('d0', 'paused', null);
    expect(written).toEqual(['velmora-downloads']);
  });
});

describe('a bulk action over many rows', () => {
  it('shows every row paused at once and sends every selected pause, several at a time', async () => {
    const answers: Array<() => void> = [];
    installFakeBridge(window, {
      answers: {
        pause_download: {
          fn: (args: Record<string, unknown>) =>
            args.id === 'd7' ? Promise.reject(new Error('gone')) : new Promise<null>((resolve) => answers.push(() => resolve(null))),
        },
      },
    });
    const selected = ids(80);
    seed([...selected.map((id) => record(id)), record('other')], [...selected].reverse());
    const done = runBulk('pause');
    await vi.advanceTimersByTimeAsync(0);
    // Before any answer every selected row shows paused, and the first commands are out together.
    expect(selected.filter((id) => shown(id).status !== 'paused')).toEqual([]);
    expect(shown('other').status).toBe('downloading');
    const sent = () => fakeCalls().filter((c) => c.name === 'pause_download').map((c) => c.args.id);
    expect(sent()).toEqual([...selected].reverse().slice(0, BULK_IN_FLIGHT));
    while (answers.length > 0) {
      answers.splice(0).forEach((answer) => answer());
      await vi.advanceTimersByTimeAsync(0);
    }
    await expect(done).resolves.toBe(79);
    expect(sent()).toEqual([...selected].reverse());
    // The refused one shows its status again.
    expect(selected.filter((id) => shown(id).status !== 'paused')).toEqual(['d7']);
  });
});
