import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DownloadDetailsDialog } from '@/downloads/DownloadDetailsDialog';
import { registerEngineEventListeners } from '@/engine';
import { useDownloadsStore } from '@/stores/downloadsStore';
import type { Download } from '@/types';
import { fakeControl, installFakeBridge, uninstallFakeBridge } from '../support/fakeBridge';
import { NoLayoutObserver } from '../support/noLayoutObserver';

// The details dialog and the row show one download: over a steady transfer
// they read the same speed, whatever the cadence at which the engine's
// progress reaches the page.

const KB = 1024;
const SIZE = 200 * KB * KB;
const RATE = 156 * KB;

const running: Download = {
  id: 'a',
  url: 'https://files.test/a.bin',
  final_url: null,
  filename: 'a.bin',
  destination: '/tmp',
  size: SIZE,
  downloaded: 10 * KB * KB,
  status: 'downloading',
  segments: [],
  queue_id: '00000000-0000-0000-0000-000000000000',
  category_id: null,
  color: null,
  error: null,
  speed_limit: null,
  created_at: '2026-01-01T00:00:00Z',
  completed_at: null,
  retry_count: 0,
  cookies: null,
  speed: 0,
  eta: null,
};

function LiveDetails() {
  const download = useDownloadsStore((s) => s.downloads.get('a'));
  return <DownloadDetailsDialog open onOpenChange={() => undefined} download={download} />;
}

/** "152.3 KB/s" and the like, back in bytes per second. */
function bytesPerSecond(text: string): number {
  const match = /^([\d.]+) (B|KB|MB)\/s$/.exec(text.trim());
  if (!match) throw new Error(`not a speed: ${text}`);
  return Number(match[1]) * { B: 1, KB, MB: KB * KB }[match[2] as 'B' | 'KB' | 'MB'];
}

let teardown = () => undefined as void;

beforeEach(() => {
  vi.stubGlobal('ResizeObserver', NoLayoutObserver);
  vi.useFakeTimers({ now: 0 });
  installFakeBridge(window, { answers: { get_downloads: { value: [running] } } });
  useDownloadsStore.setState({ downloads: new Map([['a', running]]) });
  teardown = registerEngineEventListeners();
  for (const level of ['info', 'warn', 'error', 'debug'] as const) vi.spyOn(console, level).mockImplementation(() => undefined);
});
afterEach(() => {
  teardown();
  uninstallFakeBridge(window);
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('the details dialog speed', () => {
  // The engine reports every 500 ms; a busy machine delivers each report a
  // little early or late. The offsets are the delivery delays in ms.
  it.each([
    ['on time', [0]],
    ['with the delivery jitter of a busy machine', [0, 140, -120, 90, -150, 60, -40, 150, -90, 110]],
    ['with a stall of a second now and then', [0, 0, 0, 900, 0, 0, -100, 0, 800, 0]],
  ])('%s: agrees with the row within 10 percent, never 0 B/s or "Calculating…"', async (_name, offsets) => {
    await act(async () => vi.advanceTimersByTimeAsync(0));
    const view = render(<LiveDetails />);
    const reports = 24;
    const deliveries = Array.from({ length: reports }, (_, k) => ({ k, at: 500 * (k + 1) + offsets[k % offsets.length] }))
      .sort((a, b) => a.at - b.at);
    let rowShowedSpeed = false;
    for (const { k, at } of deliveries) {
      await act(async () => vi.advanceTimersByTimeAsync(Math.max(0, at - Date.now())));
      fakeControl().emit(
        'download-progress',
        fakeControl().envelope('DownloadProgress', {
          id: 'a',
          downloaded: running.downloaded + Math.round(RATE * 0.5 * (k + 1)),
          total: SIZE,
          speed: RATE,
          eta: Math.round((SIZE - running.downloaded - RATE * 0.5 * (k + 1)) / RATE),
        }),
      );
      const record = useDownloadsStore.getState().downloads.get('a')!;
      rowShowedSpeed ||= (record.speed ?? 0) > 0;
      if (!rowShowedSpeed) continue;
      const shown = view.baseElement.querySelector('[data-sampled-speed]')!.textContent!;
      expect(shown).not.toBe('0 B/s');
      expect(Math.abs(bytesPerSecond(shown) - (record.speed ?? 0)) / (record.speed ?? 1)).toBeLessThanOrEqual(0.1);
      expect(view.baseElement.textContent).not.toContain('Calculating…');
    }
    expect(rowShowedSpeed).toBe(true);
  });
});
