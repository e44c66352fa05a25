import type { Page } from '../support/test';

export type Call = { name: string; args: Record<string, unknown> };
export const calls = (page: Page) => page.evaluate(() => (window as unknown as { __velmoraCalls: Call[] }).__velmoraCalls);
export const callsNamed = async (page: Page, name: string) => (await calls(page)).filter((c) => c.name === name);

export const NIL = '00000000-0000-0000-0000-000000000000';
export const WORK_QUEUE = '11111111-1111-4111-8111-111111111111';
export const NIGHT_QUEUE = '22222222-2222-4222-8222-222222222222';

const entry = (state: unknown) => JSON.stringify({ state, version: 0 });

export function queueRecord(id: string, name: string, extra: Record<string, unknown> = {}) {
  return {
    id,
    name,
    color: '#2563eb',
    icon: null,
    max_concurrent: 2,
    speed_limit: null,
    segment_count: null,
    schedule: null,
    post_action: 'none',
    created_at: '2026-01-01T00:00:00.000Z',
    ...extra,
  };
}

export function downloadRecord(id: string, extra: Record<string, unknown> = {}) {
  return {
    id,
    url: `https://files.example/${id}.zip`,
    final_url: null,
    filename: `${id}.zip`,
    destination: '/home/tester/Downloads',
    size: 1000,
    downloaded: 250,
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
  };
}

export function queuesEntry(queues: Array<ReturnType<typeof queueRecord>>, selectedQueueId: string | null = null) {
  const all = [queueRecord(NIL, 'Default', { color: '#49ab84', max_concurrent: 4 }), ...queues];
  return entry({ queues: all.map((q) => [q.id, q]), selectedQueueId });
}

export function downloadsEntry(downloads: Array<ReturnType<typeof downloadRecord>>, selectedIds: string[] = []) {
  return entry({ downloads: downloads.map((d) => [d.id, d]), selectedIds, filter: 'all', sortBy: 'date', sortOrder: 'desc' });
}

/** Two active downloads, a scheduled queue and a plain one. */
export const busyProfile = () => ({
  'velmora-queues': queuesEntry([
    queueRecord(WORK_QUEUE, 'Work', { schedule: { enabled: true, start_time: '09:00', stop_time: null, days: ['mon'] } }),
    queueRecord(NIGHT_QUEUE, 'Night', { icon: '🎬', schedule: { enabled: true, start_time: '23:00', stop_time: '06:00:00', days: ['fri'] } }),
  ]),
  'velmora-downloads': downloadsEntry([
    downloadRecord('ubuntu-24.04-desktop-amd64', { status: 'downloading', speed: 1_572_864, downloaded: 600, size: 1000 }),
    downloadRecord('holiday-photos', { status: 'paused', speed: 9999, downloaded: 30, size: null }),
  ]),
});

export const scheduleAnswer = { answers: { get_queue_schedules: { value: [{ queueId: WORK_QUEUE, secondsUntilStart: 100000 }, { queueId: NIGHT_QUEUE, secondsUntilStart: null }] } } };
