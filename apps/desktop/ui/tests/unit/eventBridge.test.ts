import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  ensureNotificationPermission,
  forgetNotificationPermission,
  registerEngineEventListeners,
  EVENT_BATCH_MS,
  LISTEN_ORDER,
} from '@/engine';
import { changeLanguage } from '@/i18n/i18n';
import * as toast from '@/kit/toast';
import { defaultQueue, useCredentialsStore, useDownloadsStore, useQueuesStore, useSettingsStore, useUiStore } from '@/stores';
import type { Download, PostAction } from '@/types';
import { fakeCalls, fakeControl, installFakeBridge, uninstallFakeBridge, type FakeBridgeConfig } from '../support/fakeBridge';

const initial = {
  downloads: useDownloadsStore.getState(),
  queues: useQueuesStore.getState(),
  settings: useSettingsStore.getState(),
  credentials: useCredentialsStore.getState(),
  ui: useUiStore.getState(),
};

let toasts: Array<[string, string, toast.ToastOptions | undefined]>;
let teardown: () => void = () => undefined;

async function start(config: FakeBridgeConfig = {}) {
  installFakeBridge(window, config);
  fakeControl().setHidden(false);
  teardown = registerEngineEventListeners();
  await vi.advanceTimersByTimeAsync(0);
}
// Events reach the stores in batches: one batch period after the event.
const emit = async (event: string, type: string, payload: unknown) => {
  fakeControl().emit(event, fakeControl().envelope(type, payload));
  await vi.advanceTimersByTimeAsync(EVENT_BATCH_MS);
};
const calls = (name: string) => fakeCalls().filter((c) => c.name === name).map((c) => c.args);

beforeEach(() => {
  vi.useFakeTimers();
  useDownloadsStore.setState(initial.downloads, true);
  useQueuesStore.setState(initial.queues, true);
  useSettingsStore.setState(initial.settings, true);
  useCredentialsStore.setState(initial.credentials, true);
  useUiStore.setState(initial.ui, true);
  forgetNotificationPermission();
  toasts = [];
  vi.spyOn(toast, 'showToast').mockImplementation((kind, title, options) => {
    toasts.push([kind, title, options]);
    return undefined;
  });
  for (const level of ['info', 'warn', 'error', 'debug'] as const) vi.spyOn(console, level).mockImplementation(() => undefined);
});
afterEach(() => {
  teardown();
  uninstallFakeBridge(window);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const record = (id: string, extra: Partial<Download> = {}): Download => ({
  id,
  url: `https://example.com/${id}`,
  final_url: null,
  filename: `${id}.bin`,
  destination: '/tmp',
  size: 10,
  downloaded: 0,
  status: 'downloading',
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
const put = (...records: Download[]) => records.forEach((r) => useDownloadsStore.getState().addDownload(r));
const queue = (post_action: PostAction) =>
  useQueuesStore.getState().addQueue({ ...defaultQueue(), id: 'q1', name: 'Night', post_action });

describe('registration', () => {
  it('listens to every event the host sends, in order, and releases all of them', async () => {
    // By name, so that a listener gone missing or one the host never sends shows.
    const hostEvents = [
      'download-progress',
      'core-error',
      'backend-log',
      'segment-progress',
      'download-status',
      'download-added',
      'download-updated',
      'download-removed',
      'queue-started',
      'queue-completed',
      'credential-required',
      'show-new-download-dialog',
      'show-batch-download-dialog',
      'events-lagged',
      'hand-over-settled',
    ];
    expect([...LISTEN_ORDER]).toEqual(hostEvents);
    await start();
    for (const event of hostEvents) expect([event, fakeControl().liveListeners(event)]).toEqual([event, 1]);
    teardown();
    for (const event of hostEvents) expect([event, fakeControl().liveListeners(event)]).toEqual([event, 0]);
  });

  it('releases handles that arrive after the teardown', async () => {
    installFakeBridge(window);
    const stop = registerEngineEventListeners();
    stop();
    await vi.advanceTimersByTimeAsync(0);
    for (const event of LISTEN_ORDER) expect([event, fakeControl().liveListeners(event)]).toEqual([event, 0]);
  });

  it('keeps the other subscriptions when one fails', async () => {
    installFakeBridge(window);
    const bridge = (window as unknown as { __VELMORA__: { listen: (e: string, h: unknown) => Promise<number> } }).__VELMORA__;
    const original = bridge.listen.bind(bridge);
    bridge.listen = (event, handler) => (event === 'core-error' ? Promise.reject(new Error('nope')) : original(event, handler));
    teardown = registerEngineEventListeners();
    await vi.advanceTimersByTimeAsync(0);
    expect(fakeControl().liveListeners('download-status')).toBe(1);
    expect(console.error).toHaveBeenCalled();
  });
});

describe('events', () => {
  it.each([
    ['progress with a null total', 'download-progress', 'DownloadProgress', { id: 'a', downloaded: 5, total: null, speed: 3, eta: 2 }, { downloaded: 5, size: 10, speed: 3, eta: 2 }],
    ['an envelope of another type', 'download-progress', 'SegmentProgress', { id: 'a', downloaded: 5, total: 9, speed: 3, eta: 2 }, { downloaded: 0, size: 10 }],
    ['progress with mistyped fields', 'download-progress', 'DownloadProgress', { id: 'a', downloaded: '5' }, { downloaded: 0 }],
    ['an update', 'download-updated', 'DownloadUpdated', { download: record('a', { filename: 'new.bin' }) }, { filename: 'new.bin' }],
  ])('%s', async (_name, event, type, payload, fields) => {
    put(record('a'));
    await start();
    await emit(event, type, payload);
    expect(useDownloadsStore.getState().downloads.get('a')).toMatchObject(fields);
  });

  it('adds, removes and ignores unknown updates', async () => {
    await start();
    await emit('download-added', 'DownloadAdded', { download: record('a') });
    await emit('download-updated', 'DownloadUpdated', { download: record('ghost') });
    expect([...useDownloadsStore.getState().downloads.keys()]).toEqual(['a']);
    await emit('download-removed', 'DownloadRemoved', { id: 'a' });
    expect(useDownloadsStore.getState().downloads.size).toBe(0);
  });

  it.each([
    ['completed for an unknown id', { id: 'ghost', status: 'completed', error: null }, [['success', 'Download complete: \u2068Unknown file\u2069']]],
    ['completed for a known id', { id: 'a', status: 'completed', error: null }, [['success', 'Download complete: \u2068a.bin\u2069']]],
    ['failed without an error', { id: 'a', status: 'failed', error: null }, []],
    ['failed with an empty error', { id: 'a', status: 'failed', error: '' }, []],
    ['failed with an error', { id: 'a', status: 'failed', error: 'HTTP 500' }, [['error', 'Download failed: \u2068a.bin\u2069']]],
    ['paused', { id: 'a', status: 'paused', error: null }, []],
    ['an unknown status', { id: 'a', status: 'exploded', error: null }, []],
  ])('status: %s', async (_name, payload, shown) => {
    put(record('a', { queue_id: 'elsewhere' }));
    await start();
    await emit('download-status', 'DownloadStatusChanged', payload);
    expect(toasts.map(([kind, title]) => [kind, title])).toEqual(shown);
    expect(fakeControl().notifications).toEqual([]);
    expect(calls('execute_post_action')).toEqual([]);
  });

  // The engine's refusals start "Invalid operation: ", which says nothing to the user.
  it.each([
    ['HTTP 500', 'HTTP 500'],
    ['Invalid operation: DASH segment timelines are not supported', 'DASH segment timelines are not supported'],
  ])('gives the error text %j as the failure toast description', async (error, description) => {
    put(record('a'));
    await start();
    await emit('download-status', 'DownloadStatusChanged', { id: 'a', status: 'failed', error });
    expect(toasts[0][2]).toMatchObject({ description });
  });

  it.each([
    ['queue-started for a known queue', 'queue-started', 'QueueStarted', 'q1', [['info', 'Started queue "\u2068Night\u2069"']]],
    ['queue-completed for a known queue', 'queue-completed', 'QueueCompleted', 'q1', [['success', 'Stopped queue "\u2068Night\u2069"']]],
    ['queue-started for an unknown queue', 'queue-started', 'QueueStarted', 'nope', []],
    ['queue-completed for an unknown queue', 'queue-completed', 'QueueCompleted', 'nope', []],
  ])('%s', async (_name, event, type, id, shown) => {
    queue('none');
    await start();
    await emit(event, type, { id });
    expect(toasts.map(([kind, title]) => [kind, title])).toEqual(shown);
  });

  it('parks a login request and tells the user', async () => {
    await start();
    const request = { downloadId: 'a', domain: 'files.example', url: 'https://files.example/x', statusCode: 401 };
    await emit('credential-required', 'CredentialRequired', request);
    expect(useCredentialsStore.getState().pendingRequest).toEqual(request);
    expect(toasts[0]).toEqual(['info', 'Login required for files.example', { description: 'Enter a login to continue the download.' }]);
  });

  it.each([
    ['core error with a context', 'core-error', { type: 'Error', payload: { message: 'disk full', context: 'writer' } }, 'error', 'disk full (writer)', { context: 'writer' }],
    ['core error without a context', 'core-error', { type: 'Error', payload: { message: 'disk full', context: '' } }, 'error', 'disk full', undefined],
    ['backend log with a target', 'backend-log', { level: 'warn', message: 'slow', target: 'velmora_core::queue', module: null, file: 'q.cpp', line: 3, fields: { n: [1, { x: true }] } }, 'warn', '[velmora_core::queue] slow', { module: null, file: 'q.cpp', line: 3, fields: { n: [1, { x: true }] } }],
    ['backend log without a target and a non-text message', 'backend-log', { level: 'info', message: { a: 1 }, target: '', fields: {} }, 'info', '{"a":1}', { module: null, file: null, line: null, fields: {} }],
  ])('%s', async (_name, event, payload, level, message, data) => {
    await start();
    fakeControl().emit(event, payload);
    await vi.advanceTimersByTimeAsync(EVENT_BATCH_MS);
    const line = useUiStore.getState().consoleLogs.at(-1)!;
    expect([line.level, line.message, line.data]).toEqual([level, message, data]);
  });

  it('shows the number of running downloads on the badge and removes it at zero', async () => {
    put(record('a'), record('b'), record('c', { status: 'paused' }));
    await start();
    await emit('download-status', 'DownloadStatusChanged', { id: 'c', status: 'downloading', error: null });
    await emit('download-status', 'DownloadStatusChanged', { id: 'a', status: 'paused', error: null });
    expect(fakeControl().badge).toEqual([3, 2]);
    for (const id of ['b', 'c']) await emit('download-status', 'DownloadStatusChanged', { id, status: 'paused', error: null });
    expect(fakeControl().badge.at(-1)).toBeNull();
  });

  it('never throws on malformed payloads', async () => {
    await start();
    for (const event of LISTEN_ORDER)
      for (const payload of [null, 5, 'x', [], { type: 'DownloadProgress' }, { type: 'Error', payload: null }])
        expect(() => fakeControl().emit(event, payload)).not.toThrow();
  });
});

describe('the completion toast of a stream', () => {
  afterEach(async () => {
    await changeLanguage('en');
  });

  // The engine sends the placed record (the MP4, and what it lacks) with the
  // completion; the toast names that file, in whichever batch it arrived.
  const placed = (extra: Partial<Download> = {}) =>
    record('s', { filename: 'video.mp4', status: 'completed', size: 75_958, downloaded: 75_958, ...extra });
  const send = (event: string, type: string, payload: unknown) => fakeControl().emit(event, fakeControl().envelope(type, payload));

  it.each([
    ['en', 'Download complete: \u2068video.mp4\u2069', 'Saved without sound: ffmpeg is not installed'],
    ['fr', 'Téléchargement terminé : \u2068video.mp4\u2069', 'Enregistré sans le son : ffmpeg n’est pas installé'],
    ['ar', 'اكتمل التنزيل: \u2068video.mp4\u2069', 'حُفظ بدون صوت: ffmpeg غير مثبّت'],
  ])('%s: names the placed file and says the sound was left out', async (language, title, description) => {
    await changeLanguage(language);
    put(record('s', { filename: 'video.ts', queue_id: 'elsewhere' }));
    await start();
    await emit('download-updated', 'DownloadUpdated', { download: placed({ queue_id: 'elsewhere', saved_without_sound: 'no_ffmpeg' }) });
    await emit('download-status', 'DownloadStatusChanged', { id: 's', status: 'completed', error: null });
    expect(toasts).toEqual([['success', title, { description }]]);
    expect(useDownloadsStore.getState().downloads.get('s')?.saved_without_sound).toBe('no_ffmpeg');
  });

  it('names the placed file when the record comes in the same batch, after the status', async () => {
    put(record('s', { filename: 'video.ts', queue_id: 'elsewhere' }));
    await start();
    send('download-status', 'DownloadStatusChanged', { id: 's', status: 'completed', error: null });
    send('download-updated', 'DownloadUpdated', { download: placed({ queue_id: 'elsewhere' }) });
    await vi.advanceTimersByTimeAsync(EVENT_BATCH_MS);
    expect(toasts).toEqual([['success', 'Download complete: \u2068video.mp4\u2069', {}]]);
  });

  it('forgets the missing sound when the stream runs again', async () => {
    put(placed({ queue_id: 'elsewhere', saved_without_sound: 'join_failed' }));
    await start();
    await emit('download-status', 'DownloadStatusChanged', { id: 's', status: 'downloading', error: null });
    expect(useDownloadsStore.getState().downloads.get('s')?.saved_without_sound).toBeUndefined();
  });
});

describe('notifications', () => {
  it.each([
    // hidden, notify_on_complete, permission, sound → notified, silent
    [true, true, 'granted', true, true, false],
    [true, true, 'granted', false, true, true],
    [false, true, 'granted', true, false, false],
    [true, false, 'granted', true, false, false],
    [true, true, 'denied', true, false, false],
  ])('hidden %s, gate %s, permission %s, sound %s', async (hidden, gate, permission, sound, notified, silent) => {
    put(record('a', { queue_id: 'elsewhere' }));
    useSettingsStore.setState({ settings: { ...initial.settings.settings, notify_on_complete: gate, notify_sound: sound } });
    await start({
      answers: {
        'notification:permission_state': { value: permission },
        'notification:request_permission': { value: permission },
      },
    });
    fakeControl().setHidden(hidden);
    await emit('download-status', 'DownloadStatusChanged', { id: 'a', status: 'completed', error: null });
    await vi.advanceTimersByTimeAsync(0);
    expect(fakeControl().notifications).toEqual(
      notified ? [{ title: 'Download complete', body: 'a.bin', silent, tag: 'download-completed' }] : [],
    );
  });

  it('sends the failure with its error, gated by notify_on_error', async () => {
    put(record('a'));
    await start();
    fakeControl().setHidden(true);
    await emit('download-status', 'DownloadStatusChanged', { id: 'a', status: 'failed', error: 'HTTP 404' });
    expect(fakeControl().notifications).toEqual([
      { title: 'Download failed', body: 'a.bin: HTTP 404', silent: false, tag: 'download-failed' },
    ]);
  });

  it('asks for permission once per load, also after a denial', async () => {
    installFakeBridge(window, { answers: { 'notification:permission_state': { value: 'prompt' }, 'notification:is_permission_granted': { value: false }, 'notification:request_permission': { value: 'denied' } } });
    expect(await ensureNotificationPermission()).toBe(false);
    expect(await ensureNotificationPermission()).toBe(false);
    expect(calls('notification:request_permission')).toEqual([{}]);
  });
});

describe('queue finishing action', () => {
  const finish = async () => {
    await emit('download-status', 'DownloadStatusChanged', { id: 'last', status: 'completed', error: null });
  };

  it.each([
    ['none', 'none' as PostAction, [], []],
    ['notify, while visible', 'notify' as PostAction, [], ['Queue complete']],
    ['run command (runcommand)', { runcommand: 'echo hi' } as PostAction, [{ action: 'run_command', command: 'echo hi' }], ['Queue complete']],
    ['run command (run_command)', { run_command: 'echo hi' } as PostAction, [{ action: 'run_command', command: 'echo hi' }], ['Queue complete']],
  ])('%s', async (_name, action, commands, notifications) => {
    queue(action);
    put(record('done', { status: 'failed' }), record('last'));
    await start();
    await finish();
    await vi.advanceTimersByTimeAsync(0);
    expect(calls('execute_post_action')).toEqual(commands);
    expect(fakeControl().notifications.map((n) => n.title)).toEqual(notifications);
    if (commands.length) expect(toasts.at(-1)!.slice(0, 2)).toEqual(['info', 'Ran the command for queue "\u2068Night\u2069"']);
  });

  it('warns for five seconds before sleeping', async () => {
    queue('sleep');
    put(record('last'));
    await start();
    await finish();
    expect(fakeControl().notifications).toMatchObject([{ title: 'Queue complete', body: 'All downloads in "Night" have finished.', tag: 'queue-completed' }]);
    expect(toasts.at(-1)).toEqual(['info', 'Running sleep…', { duration: 5000, always: true }]);
    await vi.advanceTimersByTimeAsync(4999);
    expect(calls('execute_post_action')).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls('execute_post_action')).toEqual([{ action: 'sleep', command: null }]);
  });

  it.each([
    ['a paused download left in the queue', [record('other', { status: 'paused' })], 'completed'],
    ['the last download fails', [], 'failed'],
  ])('runs nothing when %s', async (_name, others, status) => {
    queue('shutdown');
    put(...others, record('last'));
    await start();
    await emit('download-status', 'DownloadStatusChanged', { id: 'last', status, error: 'x' });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(calls('execute_post_action')).toEqual([]);
    expect(fakeControl().notifications).toEqual([]);
  });

  it('shows the engine text when the action fails', async () => {
    queue('hibernate');
    put(record('last'));
    await start({ answers: { execute_post_action: { error: 'Failed to hibernate: no swap' } } });
    await finish();
    await vi.advanceTimersByTimeAsync(5000);
    expect(toasts.at(-1)!.slice(0, 2)).toEqual(['error', 'Could not run hibernate: Failed to hibernate: no swap']);
  });
});

describe('start-up comparison with the engine', () => {
  const MB = 1_000_000;
  const stored = (id: string, extra: Partial<Download> = {}) =>
    record(id, { size: 8 * MB, downloaded: 2.5 * MB, speed: 367_540, eta: 15, ...extra });

  it('asks for the list only once every subscription stands', async () => {
    let listening: boolean | null = null;
    await start({
      answers: {
        get_downloads: { fn: () => ((listening = LISTEN_ORDER.every((e) => fakeControl().liveListeners(e) === 1)), []) },
      },
    });
    expect(listening).toBe(true);
  });

  it.each([
    [
      'a download the engine repaired to paused',
      stored('a'),
      [stored('a', { status: 'paused', downloaded: 2.6 * MB, speed: undefined, eta: undefined })],
      { status: 'paused', downloaded: 2.6 * MB, speed: 0, eta: null },
    ],
    [
      'a download the engine still runs keeps its figures until the next event',
      stored('a'),
      [stored('a', { downloaded: 3 * MB, speed: undefined, eta: undefined })],
      { status: 'downloading', downloaded: 3 * MB, speed: 367_540, eta: 15 },
    ],
    [
      'the engine failed it: status, error, name, size and segments come from the engine',
      stored('a', { queue_id: 'mine' }),
      [
        stored('a', {
          status: 'failed',
          error: 'HTTP 500',
          filename: 'renamed.bin',
          size: 9 * MB,
          segments: [{ index: 0, start: 0, end: 9 * MB - 1, downloaded: 10, complete: false }],
          queue_id: 'engine',
        }),
      ],
      {
        status: 'failed',
        error: 'HTTP 500',
        filename: 'renamed.bin',
        size: 9 * MB,
        segments: [{ index: 0, start: 0, end: 9 * MB - 1, downloaded: 10, complete: false }],
        queue_id: 'mine',
        speed: 0,
        eta: null,
      },
    ],
    [
      'a stored record the engine does not know stays, without speed, and the engine\'s own joins it',
      stored('a'),
      [stored('other', { status: 'paused' })],
      { status: 'downloading', downloaded: 2.5 * MB, speed: 0, eta: null },
    ],
  ])('%s', async (_name, page, engine, expected) => {
    put(page);
    await start({ answers: { get_downloads: { value: engine } } });
    await vi.advanceTimersByTimeAsync(0);
    expect(useDownloadsStore.getState().downloads.get('a')).toMatchObject(expected);
    // The engine's records the page lacks join the list after the stored ones.
    expect([...useDownloadsStore.getState().downloads.keys()]).toEqual([...new Set(['a', ...engine.map((e) => e.id)])]);
  });

  it('keeps what an event said while the question was on its way', async () => {
    put(stored('a'), stored('b'));
    await start({
      answers: {
        get_downloads: { delay: 500, then: { value: [stored('a', { status: 'paused' }), stored('b', { status: 'paused' })] } },
      },
    });
    await emit('download-progress', 'DownloadProgress', { id: 'a', downloaded: 4 * MB, total: 8 * MB, speed: 1000, eta: 4 });
    await vi.advanceTimersByTimeAsync(500);
    expect(useDownloadsStore.getState().downloads.get('a')).toMatchObject({ status: 'downloading', downloaded: 4 * MB, speed: 1000 });
    expect(useDownloadsStore.getState().downloads.get('b')).toMatchObject({ status: 'paused', speed: 0, eta: null });
  });

  it('does not bring back a download removed while the question was on its way', async () => {
    put(stored('a'));
    await start({ answers: { get_downloads: { delay: 500, then: { value: [stored('a'), stored('z')] } } } });
    await emit('download-removed', 'DownloadRemoved', { id: 'z' });
    await vi.advanceTimersByTimeAsync(500);
    expect([...useDownloadsStore.getState().downloads.keys()]).toEqual(['a']);
  });

  it.each([
    ['a refused question', { error: 'Core not initialized' }],
    ['an answer that is not a list', { value: { id: 'a' } }],
  ])('%s changes nothing', async (_name, answer) => {
    put(stored('a'));
    await start({ answers: { get_downloads: answer } });
    await vi.advanceTimersByTimeAsync(0);
    expect(useDownloadsStore.getState().downloads.get('a')).toMatchObject({ status: 'downloading', speed: 367_540, eta: 15 });
  });
});

describe('event batches', () => {
  const send = (event: string, type: string, payload: unknown) => fakeControl().emit(event, fakeControl().envelope(type, payload));

  it('apply the gathered events together, in arrival order, one batch period after the first', async () => {
    put(record('a'));
    await start();
    const changes: Array<Download | undefined> = [];
    const stop = useDownloadsStore.subscribe((s) => changes.push(s.downloads.get('a')));
    send('download-progress', 'DownloadProgress', { id: 'a', downloaded: 4, total: 10, speed: 7, eta: 1 });
    send('download-status', 'DownloadStatusChanged', { id: 'a', status: 'paused', error: null });
    send('download-status', 'DownloadStatusChanged', { id: 'a', status: 'downloading', error: null });
    send('download-progress', 'DownloadProgress', { id: 'a', downloaded: 6, total: 10, speed: 9, eta: 1 });
    await vi.advanceTimersByTimeAsync(EVENT_BATCH_MS - 1);
    expect(changes).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    stop();
    expect(changes.map((r) => [r?.status, r?.downloaded, r?.speed])).toEqual([['downloading', 6, 9]]);
  });

  it('are applied before a queue event is handled', async () => {
    queue('none');
    put(record('last'));
    await start();
    let seen: string | undefined;
    vi.mocked(toast.showToast).mockImplementation((kind, title) => {
      toasts.push([kind, title, undefined]);
      if (title.startsWith('Stopped queue')) seen = useDownloadsStore.getState().downloads.get('last')?.status;
      return undefined;
    });
    send('download-status', 'DownloadStatusChanged', { id: 'last', status: 'completed', error: null });
    send('queue-completed', 'QueueCompleted', { id: 'q1' });
    await vi.advanceTimersByTimeAsync(0);
    expect(seen).toBe('completed');
  });

  it('run a queue finishing action once, for the event that finished the queue', async () => {
    queue('sleep');
    put(record('a'), record('b'), record('c'));
    await start();
    for (const id of ['a', 'b', 'c']) send('download-status', 'DownloadStatusChanged', { id, status: 'completed', error: null });
    await vi.advanceTimersByTimeAsync(EVENT_BATCH_MS + 5000);
    expect(calls('execute_post_action')).toEqual([{ action: 'sleep', command: null }]);
  });
});

describe('bursts of finished downloads', () => {
  const finishAll = (ids: string[], status = 'completed', error: string | null = null) => {
    for (const id of ids) fakeControl().emit('download-status', fakeControl().envelope('DownloadStatusChanged', { id, status, error }));
  };
  const ids = (n: number) => Array.from({ length: n }, (_, i) => `d${i}`);
  let dismissed: Array<string | number | undefined>;
  beforeEach(() => {
    dismissed = [];
    let next = 0;
    vi.mocked(toast.showToast).mockImplementation((kind, title, options) => {
      toasts.push([kind, title, options]);
      return options?.id ?? `toast-${next++}`;
    });
    vi.spyOn(toast, 'dismissToast').mockImplementation((id) => void dismissed.push(id));
  });

  it.each([
    ['three at once stay three named toasts', 3, 'completed', null, ['Download complete: \u2068d0.bin\u2069', 'Download complete: \u2068d1.bin\u2069', 'Download complete: \u2068d2.bin\u2069'], []],
    [
      'a thousand at once: the newest of three named toasts becomes the count, the others go',
      1000,
      'completed',
      null,
      ['Download complete: \u2068d0.bin\u2069', 'Download complete: \u2068d1.bin\u2069', '1000 downloads complete'],
      ['toast-0', 'toast-1'],
    ],
    [
      'failures are counted apart',
      5,
      'failed',
      'HTTP 500',
      ['Download failed: \u2068d0.bin\u2069', 'Download failed: \u2068d1.bin\u2069', '5 downloads failed'],
      ['toast-0', 'toast-1'],
    ],
  ])('%s', async (_name, n, status, error, titles, gone) => {
    useDownloadsStore.setState({ downloads: new Map(ids(n).map((id) => [id, record(id, { queue_id: 'elsewhere' })])) });
    await start();
    finishAll(ids(n), status, error);
    await vi.advanceTimersByTimeAsync(EVENT_BATCH_MS);
    // Toasts by id, each with its latest title: the count is one toast updated in place.
    const shown = new Map<string | number, string>();
    toasts.forEach(([, title, options], i) => shown.set(options?.id ?? `toast-${i}`, title));
    expect([...shown.values()]).toEqual(titles);
    expect(dismissed).toEqual(gone);
  });

  const named = (n: number) => ids(n).map((id) => `Download complete: \u2068${id}.bin\u2069`);
  it.each([
    // A named toast lives 3 s: a fourth within that time would be a fourth on screen.
    ['1100 ms apart, each is named', 1100, named(6), []],
    ['700 ms apart, the fourth turns the third into the count', 700, [...named(3), '4 downloads complete', '5 downloads complete', '6 downloads complete'], ['toast-0', 'toast-1']],
  ])('finishes %s', async (_name, gap, titles, gone) => {
    put(...ids(6).map((id) => record(id, { queue_id: 'elsewhere' })));
    await start();
    for (const id of ids(6)) {
      finishAll([id]);
      await vi.advanceTimersByTimeAsync(gap);
    }
    expect(toasts.map(([, title]) => title)).toEqual(titles);
    expect(dismissed).toEqual(gone);
  });

  it('while hidden, notifies the first three and then once with the count', async () => {
    put(...ids(50).map((id) => record(id, { queue_id: 'elsewhere' })));
    await start();
    await ensureNotificationPermission();
    fakeControl().setHidden(true);
    finishAll(ids(50));
    await vi.advanceTimersByTimeAsync(EVENT_BATCH_MS);
    expect(fakeControl().notifications.map((n) => n.body)).toEqual(['d0.bin', 'd1.bin', 'd2.bin']);
    await vi.advanceTimersByTimeAsync(2000);
    expect(fakeControl().notifications.map((n) => [n.title, n.body])).toEqual([
      ['Download complete', 'd0.bin'],
      ['Download complete', 'd1.bin'],
      ['Download complete', 'd2.bin'],
      ['Download complete', '50 downloads complete'],
    ]);
  });
});
