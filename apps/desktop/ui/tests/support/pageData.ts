import { PLACE_LOOK_MS, SETTLE_MS } from '../../src/kit/settling';
import type { Page } from './test';

// Fixtures of the header and add-dialog browser tests: stored lists and the call log.

export type Call = { name: string; args: Record<string, unknown>; order: number };

export const calls = (page: Page): Promise<Call[]> =>
  page.evaluate(() => (window as unknown as { __velmoraCalls: Call[] }).__velmoraCalls);

export const callsNamed = async (page: Page, name: string): Promise<Call[]> =>
  (await calls(page)).filter((c) => c.name === name);

/**
 * A button that just appeared or moved takes clicks again this long after,
 * on the page's clock: the frame that draws it, its wait, the frame that
 * draws it ready, and the page's look at where it stands.
 */
export const SETTLED_AFTER_MS = SETTLE_MS + PLACE_LOOK_MS;

export const NIL = '00000000-0000-0000-0000-000000000000';
export const QUEUE_B = '11111111-1111-4111-8111-111111111111';

export function record(id: string, status: string, extra: Record<string, unknown> = {}) {
  return {
    id,
    url: `https://files.example/${id}.zip`,
    final_url: null,
    filename: `${id}.zip`,
    destination: '/home/tester/Downloads',
    size: 1000,
    downloaded: 0,
    status,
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

export function queueRecord(id: string, name: string, color = '#49ab84') {
  return {
    id,
    name,
    color,
    icon: null,
    max_concurrent: 2,
    speed_limit: null,
    segment_count: null,
    schedule: null,
    post_action: 'none',
    created_at: '2026-01-01T00:00:00Z',
  };
}

const entry = (state: unknown) => JSON.stringify({ state, version: 0 });

/** Local-storage items holding these downloads (and queues besides Default). */
export function storedLists(
  downloads: Array<ReturnType<typeof record>>,
  options: { queues?: Array<ReturnType<typeof queueRecord>>; filter?: string } = {},
): Record<string, string> {
  const items: Record<string, string> = {
    'velmora-downloads': entry({
      downloads: downloads.map((d) => [d.id, d]),
      selectedIds: [],
      filter: options.filter ?? 'all',
      sortBy: 'date',
      sortOrder: 'desc',
    }),
  };
  if (options.queues) {
    items['velmora-queues'] = entry({
      queues: [[NIL, queueRecord(NIL, 'Default')], ...options.queues.map((q) => [q.id, q])],
      selectedQueueId: null,
    });
  }
  return items;
}

export async function emit(page: Page, event: string, payload: unknown): Promise<void> {
  await page.evaluate(
    ([e, p]) => (window as unknown as { __velmoraFake: { emit: (e: string, p: unknown) => void } }).__velmoraFake.emit(e as string, p),
    [event, payload] as const,
  );
}

// A login as the settings' Saved logins tab lists it.
export function savedLogin(extra: Record<string, unknown> = {}) {
  return {
    id: '3f2a1b4c-5d6e-4f70-8a9b-0c1d2e3f4a5b',
    domain: 'files.example.com',
    protocol: 'https',
    username: 'ana',
    password: 's3cret',
    enabled: true,
    created_at: '2026-01-02T03:04:05.678Z',
    last_used_at: '2026-03-04T05:06:07Z',
    notes: null,
    ...extra,
  };
}
