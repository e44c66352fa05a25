import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Download, Queue } from '@/types';
import { fakeControl, installFakeBridge, uninstallFakeBridge, type FakeAnswer } from '../support/fakeBridge';

// A page whose stored lists were lost or unreadable starts, the engine still
// holding its downloads and queues: once the start-up comparison ran, the
// list and the sidebar show what the engine holds. Each case writes local
// storage first and loads the stores afresh, as a page start does.

const NIL = '00000000-0000-0000-0000-000000000000';
const NIGHT = '7a1e0c52-5b0f-4c1e-9d55-1b6f3f0f2a01';

const download = (n: number, extra: Partial<Download> = {}): Download => ({
  id: `d${n}`,
  url: `https://files.test/${n}.bin`,
  final_url: null,
  filename: `${n}.bin`,
  destination: '/home/tester/Downloads',
  size: 1000,
  downloaded: 250,
  status: 'paused',
  segments: [{ index: 0, start: 0, end: 999, downloaded: 250, complete: false }],
  queue_id: n % 2 === 0 ? NIGHT : NIL,
  category_id: n % 3 === 0 ? '00000000-0000-0000-0000-000000000004' : null,
  color: null,
  error: null,
  speed_limit: null,
  created_at: `2026-01-0${(n % 9) + 1}T00:00:00Z`,
  completed_at: null,
  retry_count: 0,
  cookies: null,
  ...extra,
});

const queue = (id: string, name: string): Queue => ({
  id,
  name,
  color: '#3366ff',
  icon: null,
  max_concurrent: 2,
  speed_limit: null,
  segment_count: null,
  schedule: null,
  post_action: 'none',
  created_at: '2026-01-01T00:00:00Z',
});

const ENGINE_DOWNLOADS = [download(1), download(2, { status: 'completed', downloaded: 1000 }), download(3), download(4)];
const ENGINE_QUEUES = [queue(NIL, 'Default'), queue(NIGHT, 'Night')];

const entry = (state: unknown) => JSON.stringify({ state, version: 0 });
const pairs = <T extends { id: string }>(records: T[]) => records.map((r) => [r.id, r]);
const GOOD_QUEUES = entry({ queues: pairs(ENGINE_QUEUES), selectedQueueId: null });

async function startPage(stored: Record<string, string>) {
  for (const [key, text] of Object.entries(stored)) localStorage.setItem(key, text);
  vi.resetModules();
  const stores = await import('@/stores');
  const { registerEngineEventListeners } = await import('@/engine');
  installFakeBridge(window, {
    answers: { get_downloads: { value: ENGINE_DOWNLOADS }, get_queues: { value: ENGINE_QUEUES } },
  });
  const teardown = registerEngineEventListeners();
  await vi.advanceTimersByTimeAsync(200);
  return { stores, teardown };
}

beforeEach(() => {
  vi.useFakeTimers();
  for (const level of ['info', 'warn', 'error', 'debug'] as const) vi.spyOn(console, level).mockImplementation(() => undefined);
});
afterEach(() => {
  uninstallFakeBridge(window);
  localStorage.clear();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("a page that lost its stored lists shows the engine's", () => {
  it.each([
    ['the downloads entry missing', {}],
    ['the downloads entry not JSON', { 'velmora-downloads': '{"state": {"downl' }],
    ['the downloads entry of the wrong shape', { 'velmora-downloads': '[1,2,3]' }],
    [
      'one bad record among good ones',
      {
        'velmora-downloads': entry({
          downloads: [...pairs([download(1), download(3)]), ['d2', { id: 'd2', url: 7 }], ...pairs([download(4)])],
        }),
      },
    ],
  ])('%s', async (_name, stored) => {
    const { stores, teardown } = await startPage({ 'velmora-queues': GOOD_QUEUES, ...stored });
    const downloads = stores.useDownloadsStore.getState().downloads;
    expect([...downloads.keys()].sort()).toEqual(['d1', 'd2', 'd3', 'd4']);
    // As the engine gives them: queue, category, figures; no speed, no remaining time.
    for (const engine of ENGINE_DOWNLOADS) {
      expect(downloads.get(engine.id)).toMatchObject({
        status: engine.status,
        downloaded: engine.downloaded,
        queue_id: engine.queue_id,
        category_id: engine.category_id,
        speed: 0,
        eta: null,
      });
    }
    expect(stores.visibleDownloads(stores.useDownloadsStore.getState())).toHaveLength(4);
    teardown();
  });

  it.each([
    ['the queues entry not JSON', { 'velmora-queues': 'queues!' }],
    ['the queues entry missing', {}],
    ['the queues entry of the wrong shape', { 'velmora-queues': entry({ queues: 'Night' }) }],
  ])('%s: the queue the engine lists is back in the sidebar', async (_name, stored) => {
    const { stores, teardown } = await startPage(stored);
    const shown = stores.queueList(stores.useQueuesStore.getState()).map((q) => [q.id, q.name]);
    expect(shown).toEqual([
      [NIL, 'Default'],
      [NIGHT, 'Night'],
    ]);
    teardown();
  });

  it("keeps the page's own version of a queue both know", async () => {
    const renamed = entry({ queues: pairs([queue(NIL, 'Default'), { ...queue(NIGHT, 'Evenings'), color: '#ff0000' }]) });
    const { stores, teardown } = await startPage({ 'velmora-queues': renamed });
    expect(stores.useQueuesStore.getState().queues.get(NIGHT)).toMatchObject({ name: 'Evenings', color: '#ff0000' });
    teardown();
  });

  it('a refused queue list changes nothing', async () => {
    localStorage.setItem('velmora-queues', 'queues!');
    vi.resetModules();
    const stores = await import('@/stores');
    const { registerEngineEventListeners } = await import('@/engine');
    installFakeBridge(window, { answers: { get_queues: { error: 'Core not initialized' }, get_downloads: { value: [] } } });
    const teardown = registerEngineEventListeners();
    await vi.advanceTimersByTimeAsync(200);
    expect([...stores.useQueuesStore.getState().queues.keys()]).toEqual([NIL]);
    teardown();
  });
});

describe('a page whose events were lost on the way reads the engine again', () => {
  it('the statuses and counts it missed are those the engine holds once the host reports the lag', async () => {
    let engine: Download[] = ENGINE_DOWNLOADS.map((record) => ({ ...record, status: 'downloading' }));
    localStorage.setItem('velmora-queues', GOOD_QUEUES);
    vi.resetModules();
    const stores = await import('@/stores');
    const { registerEngineEventListeners } = await import('@/engine');
    installFakeBridge(window, { answers: { get_downloads: { fn: () => engine }, get_queues: { value: ENGINE_QUEUES } } });
    const teardown = registerEngineEventListeners();
    await vi.advanceTimersByTimeAsync(200);
    const shown = () => [...stores.useDownloadsStore.getState().downloads.values()].map((d) => [d.id, d.status, d.downloaded]).sort();
    expect(shown()).toEqual(engine.map((d) => [d.id, 'downloading', d.downloaded]).sort());

    // Every download ended while its status events were dropped by the host; one that failed had the last word on d3.
    engine = engine.map((record) =>
      record.id === 'd3' ? { ...record, status: 'failed', error: 'gone' } : { ...record, status: 'completed', downloaded: 1000 },
    );
    fakeControl().emit('events-lagged', { missed: 700 });
    await vi.advanceTimersByTimeAsync(200);
    expect(shown()).toEqual(engine.map((d) => [d.id, d.status, d.downloaded]).sort());
    expect(stores.useDownloadsStore.getState().downloads.get('d3')?.error).toBe('gone');
    teardown();
  });
});

// After a restart the engine can take seconds to answer; the stored list
// showed the last run's "Downloading", speed and time left meanwhile, for a
// download the engine had paused and that did not move.
describe('a download stored as running, before and after the engine answers', () => {
  const RUNNING = download(7, { status: 'downloading', speed: 163_840, eta: 28 });
  const progress = { id: 'd7', downloaded: 400, total: 1000, speed: 2048, eta: 3 };

  async function startRunningPage(answer: FakeAnswer) {
    localStorage.setItem('velmora-downloads', entry({ downloads: pairs([RUNNING]), filter: 'all', sortBy: 'date', sortOrder: 'desc' }));
    localStorage.setItem('velmora-queues', GOOD_QUEUES);
    vi.resetModules();
    // The shell is there when the page's scripts load, as in the window.
    installFakeBridge(window, { answers: { get_downloads: { delay: 5000, then: answer }, get_queues: { value: ENGINE_QUEUES } } });
    const stores = await import('@/stores');
    const { registerEngineEventListeners } = await import('@/engine');
    const teardown = registerEngineEventListeners();
    await vi.advanceTimersByTimeAsync(200);
    const shown = () => {
      const record = stores.useDownloadsStore.getState().downloads.get('d7');
      return record && { status: record.status, speed: record.speed, eta: record.eta };
    };
    return { shown, teardown };
  }

  it.each([
    ['the engine holds it paused', { value: [{ ...RUNNING, status: 'paused' }] }, null, { status: 'paused', speed: 0, eta: null }],
    ['the engine runs it (the page was reloaded)', { value: [RUNNING] }, null, { status: 'downloading', speed: 163_840, eta: 28 }],
    ['its progress came first', { value: [RUNNING] }, progress, { status: 'downloading', speed: 2048, eta: 3 }],
    ['the engine does not know it', { value: [] }, null, { status: 'paused', speed: 0, eta: null }],
    ['the engine cannot be asked', { error: 'Core not initialized' }, null, { status: 'paused', speed: 0, eta: null }],
  ])('%s', async (_name, answer, event, after) => {
    const { shown, teardown } = await startRunningPage(answer);
    expect(shown()).toEqual({ status: 'paused', speed: 0, eta: null });
    if (event) fakeControl().emit('download-progress', fakeControl().envelope('DownloadProgress', event));
    await vi.advanceTimersByTimeAsync(6000);
    expect(shown()).toEqual(after);
    teardown();
  });
});
