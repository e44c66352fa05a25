// Twelve downloads in every state the pane draws, for the browser checks.

export const Q_DEFAULT = '00000000-0000-0000-0000-000000000000';
export const Q_NIGHT = '11111111-1111-4111-8111-111111111111';
export const CAT_VIDEOS = '00000000-0000-0000-0000-000000000002';
export const CAT_ARCHIVES = '00000000-0000-0000-0000-000000000005';
export const OPEN_END = 18446744073709551615;

export const id = (n: number) => `aaaaaaaa-0000-4000-8000-${String(n).padStart(12, '0')}`;

interface Extra {
  [key: string]: unknown;
}

const minutesAgo = (m: number) => new Date(Date.UTC(2026, 11, 14, 12, 0, 0) - m * 60000).toISOString();

function record(n: number, filename: string, status: string, extra: Extra = {}) {
  return {
    id: id(n),
    url: `https://files.example/${encodeURIComponent(filename)}`,
    final_url: null,
    filename,
    destination: '/home/tester/Downloads',
    size: 4194304,
    downloaded: 0,
    status,
    segments: [],
    queue_id: Q_DEFAULT,
    category_id: null,
    color: null,
    error: null,
    speed_limit: null,
    created_at: minutesAgo(n),
    completed_at: null,
    retry_count: 0,
    cookies: null,
    speed: 0,
    eta: null,
    ...extra,
  };
}

const quarter = 1048576;
const fourSegments = (done: number[]) =>
  done.map((d, i) => ({ index: i, start: i * quarter, end: (i + 1) * quarter - 1, downloaded: d, complete: d === quarter }));

export const FIXTURE = [
  record(1, 'ubuntu-24.04-desktop-amd64.iso', 'downloading', {
    downloaded: 2621440,
    speed: 1536000,
    eta: 1,
    segments: fourSegments([quarter, 786432, 524288, 262144]),
    category_id: CAT_ARCHIVES,
  }),
  record(2, 'holiday-video.mp4', 'paused', { downloaded: 1048576, speed_limit: 256000, category_id: CAT_VIDEOS, queue_id: Q_NIGHT }),
  record(3, 'live-stream.ts', 'downloading', {
    size: null,
    downloaded: 13107200,
    speed: 524288,
    segments: [{ index: 0, start: 0, end: OPEN_END, downloaded: 13107200, complete: false }],
  }),
  record(4, 'paused-unknown.bin', 'paused', { size: null, downloaded: 1536 }),
  record(5, 'report-final.pdf', 'completed', { downloaded: 4194304, completed_at: minutesAgo(1) }),
  record(6, 'broken-link.zip', 'failed', { error: 'HTTP error 404: Not Found', downloaded: 1536, size: 1536 }),
  record(7, 'waiting.tar.gz', 'queued', { queue_id: Q_NIGHT }),
  record(8, 'pending.deb', 'pending'),
  record(9, 'stopped.mkv', 'cancelled', { speed_limit: 0 }),
  record(10, 'gone.png', 'deleted'),
  record(11, 'تقرير-المشروع-النهائي.pdf', 'completed', { downloaded: 4194304 }),
  record(12, `${'long-name-'.repeat(46)}\u202Eevil\u202C.exe`, 'queued', { queue_id: 'ffffffff-0000-4000-8000-000000000000', category_id: 'ffffffff-0000-4000-8000-000000000001' }),
];

const QUEUES = [
  [Q_DEFAULT, { id: Q_DEFAULT, name: 'Default', color: '#49ab84', icon: null, max_concurrent: 4, speed_limit: null, segment_count: null, schedule: null, post_action: 'none', created_at: minutesAgo(100) }],
  [Q_NIGHT, { id: Q_NIGHT, name: 'Night', color: '#7c3aed', icon: null, max_concurrent: 2, speed_limit: null, segment_count: null, schedule: null, post_action: 'none', created_at: minutesAgo(90) }],
];

const entry = (state: unknown) => JSON.stringify({ state, version: 0 });

/** Local-storage items that seed the stores with the downloads and the two queues. */
export function paneStorage(downloads: unknown[] = FIXTURE): Record<string, string> {
  return {
    'velmora-downloads': entry({
      downloads: downloads.map((d) => [(d as { id: string }).id, d]),
      filter: 'all',
      sortBy: 'date',
      sortOrder: 'desc',
    }),
    'velmora-queues': entry({ queues: QUEUES, selectedQueueId: null }),
  };
}

/** n generated downloads, all queued, for the long-list checks. */
export function manyDownloads(n: number) {
  // Only the fields a row reads, so that ten thousand fit into local storage.
  return Array.from({ length: n }, (_, i) => ({
    id: id(100000 + i),
    url: 'https://f.example/x',
    filename: `file-${String(i).padStart(5, '0')}.bin`,
    destination: '/d',
    size: 100,
    downloaded: 0,
    status: 'queued',
    segments: [],
    queue_id: Q_DEFAULT,
    created_at: minutesAgo(i),
  }));
}
