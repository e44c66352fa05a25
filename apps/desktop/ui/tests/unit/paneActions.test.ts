import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { runBulk } from '@/downloads/bulkActions';
import { moveDownloadsToQueue } from '@/downloads/moveDownloadsToQueue';
import * as row from '@/downloads/rowActions';
import { rowMenuEntries } from '@/downloads/rowMenuItems';
import * as toast from '@/kit/toast';
import { useDownloadsStore } from '@/stores';
import type { Download, DownloadStatus } from '@/types';
import { fakeCalls, installFakeBridge, uninstallFakeBridge, type FakeAnswer } from '../support/fakeBridge';

const initial = useDownloadsStore.getState();
let toasts: Array<[string, string, string | undefined]>;
let errors: string[];

const record = (id: string, status: DownloadStatus, extra: Partial<Download> = {}): Download => ({
  id,
  url: `https://example.com/${id}`,
  final_url: null,
  filename: `${id}.bin`,
  destination: '/dl',
  size: 100,
  downloaded: 0,
  status,
  segments: [],
  queue_id: 'q-old',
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

function seed(records: Download[], selected: string[] = []) {
  useDownloadsStore.setState({ downloads: new Map(records.map((r) => [r.id, r])), selectedIds: new Set(selected) });
}
const status = (id: string) => useDownloadsStore.getState().downloads.get(id)?.status;
const calls = (name: string) => fakeCalls().filter((c) => c.name === name).map((c) => c.args);

beforeEach(() => {
  useDownloadsStore.setState(initial, true);
  toasts = [];
  errors = [];
  vi.spyOn(toast, 'showToast').mockImplementation((kind, title, options) => {
    toasts.push([kind, title, options?.description]);
    return undefined;
  });
  vi.spyOn(console, 'error').mockImplementation((...args: unknown[]) => {
    errors.push(args.map(String).join(' '));
  });
});
afterEach(() => {
  uninstallFakeBridge(window);
  vi.restoreAllMocks();
});

const refuse = (text: string): FakeAnswer => ({ error: text });

describe('row actions inside the shell', () => {
  it.each([
    { name: 'pause refused rolls back to downloading', from: 'downloading', act: row.pauseDownload, cmd: 'pause_download', ok: false, end: 'downloading', toast: ['error', 'Could not pause the download'] },
    { name: 'pause accepted stays paused', from: 'downloading', act: row.pauseDownload, cmd: 'pause_download', ok: true, end: 'paused', toast: ['success', 'Download paused'] },
    // A refused start leaves the row paused whatever it was before.
    { name: 'resume of a queued download refused gives paused', from: 'queued', act: row.resumeDownload, cmd: 'resume_download', ok: false, end: 'paused', toast: ['error', 'Could not resume the download'] },
    { name: 'resume of a failed download refused gives paused', from: 'failed', act: row.resumeDownload, cmd: 'resume_download', ok: false, end: 'paused', toast: ['error', 'Could not resume the download'] },
    { name: 'resume accepted', from: 'paused', act: row.resumeDownload, cmd: 'resume_download', ok: true, end: 'downloading', toast: ['success', 'Download resumed'] },
    // A refused stop still shows cancelled; the error toast reports the refusal.
    { name: 'stop refused stays cancelled', from: 'downloading', act: row.stopDownload, cmd: 'cancel_download', ok: false, end: 'cancelled', toast: ['error', 'Could not cancel the download'] },
    { name: 'stop accepted', from: 'paused', act: row.stopDownload, cmd: 'cancel_download', ok: true, end: 'cancelled', toast: ['success', 'Download cancelled'] },
    { name: 'retry refused keeps the status', from: 'failed', act: row.retryDownload, cmd: 'retry_download', ok: false, end: 'failed', toast: ['error', 'Could not restart the download'] },
  ])('$name', async ({ from, act, cmd, ok, end, toast: expected }) => {
    installFakeBridge(window, ok ? {} : { answers: { [cmd]: refuse('Download not found: x') } });
    seed([record('a', from as DownloadStatus)]);
    await act('a');
    expect(calls(cmd)).toEqual([{ id: 'a' }]);
    expect(status('a')).toBe(end);
    expect(toasts.map(([k, t]) => [k, t])).toEqual([expected]);
    if (!ok) {
      expect(toasts[0][2]).toBe('Download not found: x');
      expect(errors.join('\n')).toContain('Download not found: x');
    }
  });

  it('shows the text of a rejection that is not an Error', async () => {
    installFakeBridge(window, { answers: { pause_download: { fn: () => Promise.reject({ message: 'plain object' }) } } });
    seed([record('a', 'downloading')]);
    await row.pauseDownload('a');
    expect(toasts[0][2]).toBe('plain object');
  });
});

describe('row actions outside the shell', () => {
  it.each([
    ['pause', row.pauseDownload, 'downloading', 'paused', []],
    ['resume', row.resumeDownload, 'queued', 'downloading', []],
    ['stop', row.stopDownload, 'downloading', 'cancelled', []],
    ['retry', row.retryDownload, 'failed', 'pending', [['info', 'Download queued to retry']]],
  ] as const)('%s', async (_n, act, from, end, expected) => {
    seed([record('a', from)]);
    await act('a');
    expect(status('a')).toBe(end);
    expect(toasts.map(([k, t]) => [k, t])).toEqual(expected);
  });
});

describe('speed limit of a row', () => {
  it.each([
    [250, 256000, 'Speed limit set to 250 KB/s'],
    [0, 0, 'Speed limit off'],
  ])('k = %d stores and sends %d', async (kb, bytes, text) => {
    installFakeBridge(window);
    seed([record('a', 'paused')]);
    await row.setRowSpeedLimit('a', kb);
    expect(useDownloadsStore.getState().downloads.get('a')?.speed_limit).toBe(bytes);
    expect(calls('update_download')).toEqual([{ id: 'a', updates: { speed_limit: bytes } }]);
    expect(toasts).toEqual([['success', text, undefined]]);
  });

  it('keeps the value and stays quiet apart from the console when refused', async () => {
    installFakeBridge(window, { answers: { update_download: refuse('Database error: x') } });
    seed([record('a', 'paused')]);
    await row.setRowSpeedLimit('a', 8);
    expect(useDownloadsStore.getState().downloads.get('a')?.speed_limit).toBe(8192);
    expect(toasts).toEqual([]);
    expect(errors.join()).toContain('Failed to update speed limit:');
  });
});

describe('remove', () => {
  it.each([
    [true, {}, 'Download removed and file deleted', 'success'],
    [false, {}, 'Download removed', 'success'],
    [true, { delete_download: refuse('Database error: locked') }, 'Could not remove the download', 'error'],
  ])('delete_file %s', async (deleteFile, answers, text, kind) => {
    installFakeBridge(window, { answers });
    seed([record('a', 'completed')]);
    await row.removeWithToasts('a', deleteFile);
    expect(useDownloadsStore.getState().downloads.has('a')).toBe(false);
    expect(calls('delete_download')).toEqual([{ id: 'a', delete_file: deleteFile }]);
    expect(toasts.map(([k, t]) => [k, t])).toEqual([[kind, text]]);
  });
});

describe('bulk actions', () => {
  it('pauses the waiting rows before the running ones, counts successes, restores a refused one and keeps the selection', async () => {
    // A running row's pause frees a transfer slot: it goes out only once
    // every waiting row's pause has been answered.
    let answerC: (value: null) => void = () => undefined;
    const pausedC = new Promise<null>((resolve) => (answerC = resolve));
    installFakeBridge(window, {
      answers: {
        pause_download: {
          fn: (a: Record<string, unknown>) => (a.id === 'b' ? Promise.reject(new Error('nope')) : a.id === 'c' ? pausedC : null),
        },
      },
    });
    seed(
      [record('a', 'downloading'), record('b', 'queued'), record('c', 'pending'), record('d', 'completed'), record('e', 'downloading')],
      ['e', 'c', 'a', 'b', 'd', 'gone'],
    );
    const bulk = runBulk('pause');
    await vi.waitFor(() => expect(calls('pause_download').map((a) => a.id)).toEqual(['c', 'b']));
    await new Promise((resolve) => setTimeout(resolve, 0)); // every answer in hand is taken
    expect(calls('pause_download').map((a) => a.id)).toEqual(['c', 'b']);
    answerC(null);
    await bulk;
    expect(calls('pause_download').map((a) => a.id)).toEqual(['c', 'b', 'e', 'a']);
    expect(['a', 'b', 'c', 'd', 'e'].map(status)).toEqual(['paused', 'queued', 'paused', 'completed', 'paused']);
    expect(toasts).toEqual([['success', 'Paused 3 download(s)', undefined]]);
    expect(errors.join()).toContain('Failed to pause download b:');
    expect([...useDownloadsStore.getState().selectedIds]).toEqual(['e', 'c', 'a', 'b', 'd', 'gone']);
  });

  it.each([
    ['resume', ['paused', 'failed', 'completed'], ['downloading', 'downloading', 'completed'], 'Resumed 2 download(s)'],
    ['stop', ['downloading', 'paused', 'queued'], ['cancelled', 'cancelled', 'queued'], 'Stopped 2 download(s)'],
  ] as const)('%s acts only on its statuses', async (action, from, end, text) => {
    installFakeBridge(window);
    seed(from.map((s, i) => record(`r${i}`, s)), from.map((_, i) => `r${i}`));
    await runBulk(action);
    expect(from.map((_, i) => status(`r${i}`))).toEqual(end);
    expect(toasts).toEqual([['success', text, undefined]]);
  });

  it('keeps cancelled after a refused stop and shows no toast when nothing succeeded', async () => {
    installFakeBridge(window, { answers: { cancel_download: refuse('x') } });
    seed([record('a', 'downloading')], ['a']);
    await runBulk('stop');
    expect(status('a')).toBe('cancelled');
    expect(toasts).toEqual([]);
  });

  it('counts every acted-on download outside the shell', async () => {
    seed([record('a', 'paused'), record('b', 'failed')], ['a', 'b']);
    await runBulk('resume');
    expect(toasts).toEqual([['success', 'Resumed 2 download(s)', undefined]]);
  });
});

describe('move to queue', () => {
  it('sends each id in turn, puts a refused one back and reports once', async () => {
    installFakeBridge(window, {
      answers: { update_download: { fn: (a: Record<string, unknown>) => (a.id === 'a' ? null : Promise.reject(new Error('Download not found'))) } },
    });
    seed([record('a', 'queued'), record('b', 'queued', { queue_id: 'q-b' }), record('c', 'queued')]);
    await moveDownloadsToQueue(['a', 'b', 'c', 'gone'], 'q-new');
    expect(calls('update_download')).toEqual([
      { id: 'a', updates: { queue_id: 'q-new' } },
      { id: 'b', updates: { queue_id: 'q-new' } },
      { id: 'c', updates: { queue_id: 'q-new' } },
    ]);
    const queues = ['a', 'b', 'c'].map((id) => useDownloadsStore.getState().downloads.get(id)?.queue_id);
    expect(queues).toEqual(['q-new', 'q-b', 'q-old']);
    expect(toasts).toEqual([['error', 'Could not move the download to the queue', undefined]]);
  });

  it('changes only the page outside the shell', async () => {
    seed([record('a', 'queued')]);
    await moveDownloadsToQueue(['a'], 'q-new');
    expect(useDownloadsStore.getState().downloads.get('a')?.queue_id).toBe('q-new');
    expect(toasts).toEqual([]);
  });

  it('shows the row toast at once, before the engine answers', () => {
    installFakeBridge(window, { answers: { update_download: { fn: () => new Promise(() => undefined) } } });
    seed([record('a', 'queued')]);
    row.moveRowToQueue('a', 'q-new');
    expect(toasts).toEqual([['success', 'Moved to queue', undefined]]);
  });
});

describe('the row menu', () => {
  it.each(['completed', 'downloading', 'paused', 'failed', 'cancelled', 'queued', 'pending'])(
    'of a %s row never has two separators in a row, nor one at an end',
    (status) => {
      for (const selected of [false, true]) {
        const kinds = rowMenuEntries(status, selected).map((entry) => entry.kind);
        expect(kinds[0]).not.toBe('separator');
        expect(kinds.at(-1)).not.toBe('separator');
        expect(kinds.some((kind, i) => kind === 'separator' && kinds[i - 1] === 'separator')).toBe(false);
      }
    },
  );
});
