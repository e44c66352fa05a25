import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { dropOnCategory, dropOnQueue } from '@/dnd/dropActions';
import { registerEngineEventListeners } from '@/engine';
import * as toast from '@/kit/toast';
import { deleteQueue, saveQueueForm } from '@/queues/queueActions';
import { initialQueueForm } from '@/queues/queueForm';
import { runScheduleCountdowns, type Countdowns } from '@/queues/scheduleCountdowns';
import { cancelActive, togglePauseActive } from '@/sidebar/activeDownloads';
import { defaultQueue, useCategoriesStore, useDownloadsStore, useQueuesStore } from '@/stores';
import { NIL_UUID, type Download, type Queue } from '@/types';
import { fakeCalls, fakeControl, installFakeBridge, uninstallFakeBridge, type FakeBridgeConfig } from '../support/fakeBridge';

const initial = {
  downloads: useDownloadsStore.getState(),
  queues: useQueuesStore.getState(),
  categories: useCategoriesStore.getState(),
};
let toasts: Array<[string, string]>;
let errors: string[];

const QUEUE = '44444444-4444-4444-8444-444444444444';
const MUSIC = '00000000-0000-0000-0000-000000000001';
const OLD_CATEGORY = '00000000-0000-0000-0000-000000000002';

const record = (id: string, extra: Partial<Download> = {}): Download =>
  ({
    id,
    url: `https://example.com/${id}`,
    filename: id,
    destination: '/tmp',
    size: 10,
    downloaded: 0,
    status: 'queued',
    segments: [],
    queue_id: QUEUE,
    category_id: OLD_CATEGORY,
    ...extra,
  }) as Download;

const queue = (extra: Partial<Queue> = {}): Queue => ({ ...defaultQueue(), id: QUEUE, name: 'Films', ...extra });

beforeEach(() => {
  for (const [store, state] of [
    [useDownloadsStore, initial.downloads],
    [useQueuesStore, initial.queues],
    [useCategoriesStore, initial.categories],
  ] as const)
    (store as unknown as { setState: (s: unknown, r: boolean) => void }).setState(state, true);
  toasts = [];
  errors = [];
  vi.spyOn(toast, 'showToast').mockImplementation((kind, title) => {
    toasts.push([kind, title]);
    return undefined;
  });
  vi.spyOn(console, 'error').mockImplementation((...args) => {
    errors.push(args.map(String).join(' '));
  });
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});
afterEach(() => {
  uninstallFakeBridge(window);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const shell = (config: { answers?: unknown }) => installFakeBridge(window, config as FakeBridgeConfig);
const seed = (downloads: Download[], queues: Queue[] = [queue()]) => {
  useDownloadsStore.setState({ downloads: new Map(downloads.map((d) => [d.id, d])) });
  useQueuesStore.setState({ queues: new Map([[NIL_UUID, defaultQueue()], ...queues.map((q): [string, Queue] => [q.id, q])]) });
};
const log = () => fakeCalls().map((c) => [c.name, c.args]);
const queueIds = () => [...useQueuesStore.getState().queues.keys()];
const downloadField = (id: string, key: keyof Download) => useDownloadsStore.getState().downloads.get(id)?.[key];

describe('saving the queue editor', () => {
  it.each([
    {
      name: 'a refused create shows the error, stays open and adds nothing',
      edit: null,
      answers: { create_queue: { error: 'invalid args `options`: unknown variant' } },
      closes: false,
      toasts: [['error', 'Could not save the queue']],
      queues: [NIL_UUID, QUEUE],
      command: ['create_queue', { name: ' New ', options: expect.objectContaining({ post_action: { run_command: 'echo done' } }) }],
    },
    {
      name: 'a refused update shows the error and keeps the stored queue',
      edit: queue(),
      answers: { update_queue: { error: 'IO error: disk full' } },
      closes: false,
      toasts: [['error', 'Could not save the queue']],
      queues: [NIL_UUID, QUEUE],
      name_after: 'Films',
      command: ['update_queue', { id: QUEUE, options: expect.objectContaining({ name: ' New ' }) }],
    },
    {
      name: 'an update of a queue only the page knows is applied locally',
      edit: queue(),
      answers: { update_queue: { error: `Download not found: ${QUEUE}` } },
      closes: true,
      toasts: [],
      queues: [NIL_UUID, QUEUE],
      name_after: ' New ',
      command: ['update_queue', { id: QUEUE, options: expect.objectContaining({ name: ' New ', speed_limit: null, schedule: null }) }],
    },
    {
      name: 'an accepted create adds the engine record',
      edit: null,
      answers: { create_queue: { value: { ...queue({ id: '55555555-5555-4555-8555-555555555555', name: ' New ' }) } } },
      closes: true,
      toasts: [],
      queues: [NIL_UUID, QUEUE, '55555555-5555-4555-8555-555555555555'],
      command: ['create_queue', { name: ' New ', options: expect.objectContaining({ max_concurrent: 4 }) }],
    },
  ])('$name', async (row) => {
    shell({ answers: row.answers });
    seed([]);
    const form = { ...initialQueueForm(row.edit), name: ' New ', action: 'run_command' as const, command: 'echo done', speedLimitKb: null };
    expect(await saveQueueForm(form, row.edit)).toBe(row.closes);
    expect(log()).toEqual([row.command]);
    expect(toasts).toEqual(row.toasts);
    expect(queueIds()).toEqual(row.queues);
    if (row.name_after !== undefined) expect(useQueuesStore.getState().queues.get(QUEUE)?.name).toBe(row.name_after);
  });

  it('outside the shell a create keeps a page-only queue and sends nothing', async () => {
    seed([]);
    expect(await saveQueueForm({ ...initialQueueForm(null), name: 'Local' }, null)).toBe(true);
    expect(queueIds()).toHaveLength(3);
    expect(toasts).toEqual([]);
  });
});

describe('deleting a queue', () => {
  it.each([
    {
      name: 'accepted: the page moves its records of that queue to the Default queue',
      answers: {},
      id: QUEUE,
      gone: true,
      queues: [NIL_UUID],
      queueOfRecord: NIL_UUID,
      calls: [['delete_queue', { id: QUEUE }]],
      toasts: [],
    },
    {
      name: 'refused: the queue and its records stay, with an error toast',
      answers: { delete_queue: { error: 'IO error: permission denied' } },
      id: QUEUE,
      gone: false,
      queues: [NIL_UUID, QUEUE],
      queueOfRecord: QUEUE,
      calls: [['delete_queue', { id: QUEUE }]],
      toasts: [['error', 'Could not delete the queue']],
    },
    {
      name: 'the Default queue: nothing is sent',
      answers: {},
      id: NIL_UUID,
      gone: false,
      queues: [NIL_UUID, QUEUE],
      queueOfRecord: QUEUE,
      calls: [],
      toasts: [],
    },
  ])('$name', async (row) => {
    shell({ answers: row.answers });
    seed([record('d1'), record('d2', { queue_id: NIL_UUID })]);
    useQueuesStore.getState().setSelectedQueue(QUEUE);
    expect(await deleteQueue(row.id)).toBe(row.gone);
    expect(log()).toEqual(row.calls);
    expect(queueIds()).toEqual(row.queues);
    expect(downloadField('d1', 'queue_id')).toBe(row.queueOfRecord);
    expect(useQueuesStore.getState().selectedQueueId).toBe(row.gone ? null : QUEUE);
    expect(toasts).toEqual(row.toasts);
  });
});

describe('dropping rows', () => {
  it('on a category: a refused row gets its old category back; the success toast counts the rest, after the answers', async () => {
    shell({ answers: { update_download: { fn: (a: Record<string, unknown>) => { if (a.id === 'd2') throw 'Database error: locked'; return null; } } } });
    seed([record('d1'), record('d2'), record('d3', { category_id: null })]);
    const drop = dropOnCategory(['d1', 'd2', 'd3'], MUSIC);
    expect(['d1', 'd2', 'd3'].map((id) => downloadField(id, 'category_id'))).toEqual([MUSIC, MUSIC, MUSIC]);
    expect(toasts).toEqual([]);
    await drop;
    expect(log()).toEqual(['d1', 'd2', 'd3'].map((id) => ['update_download', { id, updates: { category_id: MUSIC } }]));
    expect(['d1', 'd2', 'd3'].map((id) => downloadField(id, 'category_id'))).toEqual([MUSIC, OLD_CATEGORY, MUSIC]);
    expect(toasts).toEqual([
      ['error', 'Could not move the item to the category'],
      ['success', 'Moved 2 download(s) to the \u2068Music\u2069 category'],
    ]);
    expect(errors.join('\n')).toContain('Failed to update download category: Database error: locked');
  });

  it.each([
    ['every row refused: no success toast', { update_download: { error: 'nope' } }, 3, []],
  ])('on a category, %s', async (_name, answers, failures, successes) => {
    shell({ answers });
    seed([record('d1'), record('d2'), record('d3')]);
    await dropOnCategory(['d1', 'd2', 'd3'], MUSIC);
    expect(toasts.filter(([k]) => k === 'error')).toHaveLength(failures);
    expect(toasts.filter(([k]) => k === 'success')).toEqual(successes);
  });

  it('on a category outside the shell: a local change, no command, one toast', async () => {
    seed([record('d1'), record('d2')]);
    await dropOnCategory(['d1', 'd2'], MUSIC);
    expect(downloadField('d1', 'category_id')).toBe(MUSIC);
    expect(toasts).toEqual([['success', 'Moved 2 download(s) to the \u2068Music\u2069 category']]);
  });

  it('on a category deleted meanwhile: nothing happens', async () => {
    shell({});
    seed([record('d1')]);
    useCategoriesStore.getState().removeCategory(MUSIC);
    await dropOnCategory(['d1'], MUSIC);
    expect(log()).toEqual([]);
    expect(downloadField('d1', 'category_id')).toBe(OLD_CATEGORY);
    expect(toasts).toEqual([]);
  });

  it('on a queue: the toast at once, one update per row, a refused row back in its old queue', async () => {
    shell({ answers: { update_download: { fn: (a: Record<string, unknown>) => { if (a.id === 'd2') throw 'Download not found: d2'; return null; } } } });
    seed([record('d1', { queue_id: NIL_UUID }), record('d2', { queue_id: NIL_UUID })]);
    const drop = dropOnQueue(['d1', 'd2'], QUEUE);
    expect(toasts).toEqual([['success', 'Moved 2 download(s) to queue']]);
    await drop;
    expect(log()).toEqual(['d1', 'd2'].map((id) => ['update_download', { id, updates: { queue_id: QUEUE } }]));
    expect([downloadField('d1', 'queue_id'), downloadField('d2', 'queue_id')]).toEqual([QUEUE, NIL_UUID]);
    expect(toasts).toEqual([
      ['success', 'Moved 2 download(s) to queue'],
      ['error', 'Could not move the download to the queue'],
    ]);
  });
});

describe('active download actions', () => {
  it.each([
    { name: 'pause accepted', status: 'downloading', act: 'toggle', answers: {}, after: 'paused', call: 'pause_download', toast: ['success', 'Download paused'] },
    { name: 'pause refused rolls back', status: 'downloading', act: 'toggle', answers: { pause_download: { error: 'x' } }, after: 'downloading', call: 'pause_download', toast: ['error', 'Could not pause the download'] },
    { name: 'resume refused rolls back', status: 'paused', act: 'toggle', answers: { resume_download: { error: 'x' } }, after: 'paused', call: 'resume_download', toast: ['error', 'Could not resume the download'] },
    { name: 'cancel refused is not rolled back', status: 'downloading', act: 'cancel', answers: { cancel_download: { error: 'x' } }, after: 'cancelled', call: 'cancel_download', toast: ['error', 'Could not cancel the download'] },
  ] as const)('$name', async (row) => {
    shell({ answers: row.answers });
    seed([record('d1', { status: row.status })]);
    const running = row.act === 'cancel' ? cancelActive('d1') : togglePauseActive('d1', row.status === 'paused');
    await running;
    expect(log()).toEqual([[row.call, { id: 'd1' }]]);
    expect(downloadField('d1', 'status')).toBe(row.after);
    expect(toasts).toEqual([row.toast]);
  });

  it('outside the shell only the store changes', async () => {
    seed([record('d1', { status: 'downloading' })]);
    await togglePauseActive('d1', false);
    expect(downloadField('d1', 'status')).toBe('paused');
    expect(toasts).toEqual([]);
  });
});

describe('schedule countdowns with fake timers', () => {
  const settle = () => vi.advanceTimersByTimeAsync(0);

  it('reloads every 30 s replacing the map, counts down each second, and stops at 0', async () => {
    vi.useFakeTimers();
    shell({
      answers: {
        get_queue_schedules: {
          sequence: [
            { value: [{ queueId: 'a', secondsUntilStart: 3 }, { queueId: 'b', secondsUntilStart: 100 }] },
            { value: [{ queueId: 'c', secondsUntilStart: 500 }] },
          ],
        },
      },
    });
    let seen: Countdowns = new Map();
    const stop = runScheduleCountdowns((map) => (seen = map));
    await settle();
    expect([...seen]).toEqual([['a', 3], ['b', 100]]);
    await vi.advanceTimersByTimeAsync(5_000);
    expect([...seen]).toEqual([['a', 0], ['b', 95]]);
    await vi.advanceTimersByTimeAsync(25_000);
    // The reload and that second's tick fall on the same instant; either order is right.
    expect([...seen.keys()]).toEqual(['c']);
    expect(seen.get('c')).toBeGreaterThanOrEqual(499);
    const atStop = [...seen];
    stop();
    await vi.advanceTimersByTimeAsync(60_000);
    expect([...seen]).toEqual(atStop);
  });

  it.each([
    ['a refused reload', { error: 'Engine not ready' }, 'Failed to fetch queue schedules: Engine not ready'],
    ['an answer that is not a list', { value: { queueId: 'x' } }, 'Failed to fetch queue schedules:'],
  ])('%s keeps the old values counting down', async (_name, second, message) => {
    vi.useFakeTimers();
    shell({ answers: { get_queue_schedules: { sequence: [{ value: [{ queueId: 'a', secondsUntilStart: 40 }] }, second] } } });
    let seen: Countdowns = new Map();
    const stop = runScheduleCountdowns((map) => (seen = map));
    await settle();
    await vi.advanceTimersByTimeAsync(30_000);
    expect([...seen]).toEqual([['a', 10]]);
    expect(errors.join('\n')).toContain(message);
    stop();
  });

  it.each([
    ['a queue created', () => saveQueueForm({ ...initialQueueForm(null), name: 'Night' }, null)],
    ['a queue changed', () => saveQueueForm({ ...initialQueueForm(queue()), name: 'Films at night' }, queue())],
    ['a queue change the engine refused', () => saveQueueForm({ ...initialQueueForm(queue()), name: 'x' }, queue()), { update_queue: { error: 'Database error: locked' } }],
    ['a queue deleted', () => deleteQueue(QUEUE)],
    ['a queue started on schedule', () => fakeControl().emit('queue-started', fakeControl().envelope('QueueStarted', { id: QUEUE }))],
    ['a queue finished', () => fakeControl().emit('queue-completed', fakeControl().envelope('QueueCompleted', { id: 'other' }))],
  ])('%s: the countdowns load again at once', async (_name, change, answers: Record<string, unknown> = {}) => {
    vi.useFakeTimers();
    seed([]);
    shell({
      answers: {
        ...answers,
        get_queue_schedules: { sequence: [{ value: [] }, { value: [{ queueId: QUEUE, secondsUntilStart: 3600 }] }] },
      },
    });
    const stopEvents = registerEngineEventListeners();
    let seen: Countdowns = new Map();
    const stop = runScheduleCountdowns((map) => (seen = map));
    await settle();
    expect([...seen]).toEqual([]);
    await change();
    await settle();
    expect([...seen]).toEqual([[QUEUE, 3600]]);
    stop();
    stopEvents();
  });

  it('outside the shell nothing is loaded', async () => {
    vi.useFakeTimers();
    let seen: Countdowns = new Map([['stale', 1]]);
    const stop = runScheduleCountdowns((map) => (seen = map));
    await vi.advanceTimersByTimeAsync(31_000);
    expect([...seen]).toEqual([]);
    stop();
  });
});
