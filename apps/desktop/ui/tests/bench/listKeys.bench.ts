// Benchmark, not a check: what a key press in the download list costs while a
// thousand downloads run. The fake shell feeds the page the progress the
// host's forwarder sends for them (each download's own progress every 500 ms,
// each of its four segments' every second: 6,000 events a second, in
// batches every 100 ms), then 99 Shift+Down chords go out as fast as the
// browser takes them, as a user holding the keys sends them, and single
// presses follow one at a time. Reported: when the selection shown reached
// each count (in a frame), counted from the first key sent, and each single
// press's time from its key to the first frame that shows it.
// VELMORA_BENCH_RUNNING sets another count of running downloads;
// VELMORA_BENCH_FEED=0 leaves the progress out (the keys' own cost);
// VELMORA_BENCH_PROFILE names a file for the CPU profile of the 99 presses.
import { writeFileSync } from 'node:fs';
import { test } from '../support/test';
import { openPane } from '../support/pane';
import { id, Q_DEFAULT } from '../support/paneFixture';

const running = Number(process.env.VELMORA_BENCH_RUNNING) > 0 ? Number(process.env.VELMORA_BENCH_RUNNING) : 1000;
const SEGMENT = 4 << 20;

function runningDownloads(n: number) {
  return Array.from({ length: n }, (_, i) => ({
    id: id(200000 + i),
    url: `https://f.example/${i}`,
    filename: `running-${String(i).padStart(5, '0')}.bin`,
    destination: '/d',
    size: 4 * SEGMENT,
    downloaded: 0,
    status: 'downloading',
    segments: [0, 1, 2, 3].map((index) => ({ index, start: index * SEGMENT, end: (index + 1) * SEGMENT - 1, downloaded: 0, complete: false })),
    queue_id: Q_DEFAULT,
    created_at: new Date(Date.UTC(2026, 0, 1) - i * 60000).toISOString(),
    speed: 10240,
    eta: 1600,
  }));
}

const median = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted.length ? sorted[Math.floor(sorted.length / 2)] : NaN;
};

test('key presses with a thousand downloads running', async ({ page }) => {
  const downloads = runningDownloads(running);
  if (process.env.VELMORA_BENCH_RENDERS) {
    // Which components rendered during the presses, through React's devtools hook.
    await page.addInitScript(() => {
      const counts = new Map<string, number>();
      const w = window as unknown as Record<string, unknown>;
      w.__benchRenders = counts;
      w.__benchCounting = false;
      type Fiber = { type: unknown; flags: number; child: Fiber | null; sibling: Fiber | null; alternate: Fiber | null };
      const nameOf = (type: unknown): string | null => {
        if (typeof type === 'function') return (type as { displayName?: string; name: string }).displayName || type.name || 'anon';
        if (type && typeof type === 'object') {
          const t = type as { render?: unknown; type?: unknown; displayName?: string };
          if (t.displayName) return t.displayName;
          if (t.render) return nameOf(t.render);
          if (t.type) return nameOf(t.type);
        }
        return null;
      };
      const walk = (fiber: Fiber | null) => {
        for (let f = fiber; f; f = f.sibling) {
          if (f.flags & 1) {
            const name = nameOf(f.type);
            if (name) counts.set(name, (counts.get(name) ?? 0) + 1);
          }
          // A subtree left as it was keeps its children: nothing under it rendered.
          if (!f.alternate || f.alternate.child !== f.child) walk(f.child);
        }
      };
      w.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
        supportsFiber: true,
        renderers: new Map(),
        inject: () => 1,
        onCommitFiberRoot: (_id: number, root: { current: Fiber }) => {
          if (w.__benchCounting) walk(root.current.child);
        },
        onCommitFiberUnmount: () => {},
        onPostCommitFiberRoot: () => {},
        checkDCE: () => {},
      };
    });
  }
  await openPane(page, { downloads });
  await page.evaluate(
    ({ ids, feed }) => {
    // Progress as the forwarder sends it, in the host's batches every 100 ms.
    let tick = 0;
    const fake = window.__velmoraFake;
    const bridge = (window as unknown as { __VELMORA__: { __deliver(b: Array<[string, unknown]>): void } }).__VELMORA__;
    if (feed) setInterval(() => {
      tick += 1;
      const batch: Array<[string, unknown]> = [];
      const now = tick * 1024;
      ids.forEach((downloadId, i) => {
        if (i % 5 === tick % 5)
          batch.push(['download-progress', fake.envelope('DownloadProgress', { id: downloadId, downloaded: now * 4, total: 16 << 20, speed: 10240, eta: 1600 })]);
        for (let s = 0; s < 4; s += 1)
          if ((i * 4 + s) % 10 === tick % 10)
            batch.push(['segment-progress', fake.envelope('SegmentProgress', { downloadId, segmentIndex: s, downloaded: now })]);
      });
      bridge.__deliver(batch);
    }, 100);
    const queries: number[] = [];
    (window as unknown as { __benchQueries: number[] }).__benchQueries = queries;
    window.addEventListener(
      'keydown',
      () => {
        const a = performance.now();
        document.querySelector('[role="dialog"], [role="alertdialog"]');
        queries.push(performance.now() - a);
      },
      true,
    );
    // The frames that showed each selected count.
    const shown: Array<[number, number]> = [];
    (window as unknown as { __benchShown: typeof shown }).__benchShown = shown;
    let last = -1;
    const watch = () => {
      const text = document.querySelector('[data-selected-count]')?.textContent ?? '0';
      const count = parseInt(text, 10) || 0;
      if (count !== last) {
        last = count;
        shown.push([count, Date.now()]);
      }
      requestAnimationFrame(watch);
    };
    requestAnimationFrame(watch);
  },
    { ids: downloads.map((d) => d.id), feed: process.env.VELMORA_BENCH_FEED !== '0' },
  );
  // Let the feed settle into its pace.
  await page.waitForTimeout(1000);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const taskTime = async () =>
    (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration')?.value ?? 0;
  const feedFrom = await taskTime();
  await page.waitForTimeout(6000);
  console.log(`[bench] main thread busy with the feed alone: ${(((await taskTime()) - feedFrom) / 6 * 100).toFixed(1)}% over 6 s`);
  const busy = await page.evaluate(
    () =>
      new Promise<string>((resolve) => {
        let total = 0;
        let count = 0;
        const observer = new PerformanceObserver((list) => {
          for (const entry of list.getEntries()) {
            total += entry.duration;
            count += 1;
          }
        });
        observer.observe({ type: 'longtask', buffered: false });
        const text = () => document.querySelector('[data-download-item]')?.textContent ?? '';
        const before = text();
        setTimeout(() => {
          observer.disconnect();
          resolve(`${count} long tasks, ${Math.round(total)} ms of 3000; first row changed: ${before !== text()}`);
        }, 3000);
      }),
  );
  console.log(`[bench] while running: ${busy}`);
  console.log(
    `[bench] saved list: ${await page.evaluate(() => {
      const text = localStorage.getItem('velmora-downloads') ?? '';
      const t0 = performance.now();
      const parsed = JSON.parse(text);
      const t1 = performance.now();
      const again = JSON.stringify(parsed);
      const t2 = performance.now();
      localStorage.setItem('velmora-bench-copy', again);
      const t3 = performance.now();
      localStorage.removeItem('velmora-bench-copy');
      return `${(text.length / 1e6).toFixed(2)} MB; parse ${(t1 - t0).toFixed(1)} ms, stringify ${(t2 - t1).toFixed(1)} ms, setItem ${(t3 - t2).toFixed(1)} ms`;
    })}`,
  );
  console.log(
    `[bench] elements: ${await page.evaluate(() => {
      const count = (sel: string) => document.querySelector(sel)?.querySelectorAll('*').length ?? 0;
      const t0 = performance.now();
      for (let i = 0; i < 200; i += 1) document.querySelector('[role="dialog"], [role="alertdialog"]');
      const t1 = performance.now();
      let dirty = 0;
      for (let i = 0; i < 200; i += 1) {
        document.body.dataset.x = String(i);
        const a = performance.now();
        document.querySelector('[role="dialog"], [role="alertdialog"]');
        dirty += performance.now() - a;
      }
      return `query x200 ${(t1 - t0).toFixed(2)} ms clean, ${dirty.toFixed(2)} ms after a change; ${document.querySelectorAll('*').length} in all, list ${count('[data-download-list]')}, sidebar ${count('aside') || count('[data-sidebar]')}`;
    })}`,
  );

  const client = await page.context().newCDPSession(page);
  const key = (type: 'keyDown' | 'keyUp' | 'rawKeyDown', code: string, keyName: string, keyCode: number, modifiers: number) =>
    client.send('Input.dispatchKeyEvent', { type, key: keyName, code, windowsVirtualKeyCode: keyCode, modifiers });
  const chord = () => [
    key('rawKeyDown', 'ShiftLeft', 'Shift', 16, 8),
    key('rawKeyDown', 'ArrowDown', 'ArrowDown', 40, 8),
    key('keyUp', 'ArrowDown', 'ArrowDown', 40, 8),
    key('keyUp', 'ShiftLeft', 'Shift', 16, 0),
  ];

  // The first row, clicked, then Space selects it.
  await page.locator('[data-download-item] [data-row-header]').first().click();
  await page.keyboard.press(' ');
  await page.waitForFunction(() => document.querySelector('[data-selected-count]')?.textContent?.startsWith('1'));
  await page.waitForTimeout(1000);

  const profileFile = process.env.VELMORA_BENCH_PROFILE;
  if (profileFile) {
    await client.send('Profiler.enable');
    await client.send('Profiler.start');
  }
  await page.evaluate(() => ((window as unknown as Record<string, unknown>).__benchCounting = true));
  await client.send('Performance.enable');
  const metrics = async () =>
    Object.fromEntries((await client.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
  const before = await metrics();
  const start = Date.now();
  const sends: Array<Promise<unknown>> = [];
  for (let i = 1; i < 100; i += 1) sends.push(...chord());
  await Promise.all(sends);
  const sent = Date.now() - start;
  await page.waitForFunction(() => document.querySelector('[data-selected-count]')?.textContent?.startsWith('100'), undefined, { timeout: 120_000 });
  await page.waitForTimeout(200);
  const after = await metrics();
  const per = (name: string) => (((after[name] - before[name]) * 1000) / 99).toFixed(2);
  const busy99 = `main thread per press: ${per('TaskDuration')} ms (script ${per('ScriptDuration')}, style ${per('RecalcStyleDuration')}, layout ${per('LayoutDuration')})`;
  if (process.env.VELMORA_BENCH_RENDERS)
    console.log(
      `[bench] renders during the presses: ${await page.evaluate(() => {
        const w = window as unknown as Record<string, unknown>;
        w.__benchCounting = false;
        return [...(w.__benchRenders as Map<string, number>)]
          .sort((a, b) => b[1] - a[1])
          .map(([name, n]) => `${name} ${n}`)
          .join(', ');
      })}`,
    );
  if (profileFile) {
    const { profile } = await client.send('Profiler.stop');
    writeFileSync(profileFile, JSON.stringify(profile));
  }
  console.log(
    `[bench] query in keydown: ${await page.evaluate(() => {
      const q = (window as unknown as { __benchQueries: number[] }).__benchQueries;
      return `${q.length} calls, ${q.reduce((a, b) => a + b, 0).toFixed(1)} ms, max ${Math.max(...q).toFixed(2)}`;
    })}`,
  );
  const shown = await page.evaluate(() => (window as unknown as { __benchShown: Array<[number, number]> }).__benchShown);
  const at = new Map<number, number>();
  for (const [count, time] of shown) if (!at.has(count)) at.set(count, time - start);
  const reached = at.get(100) ?? NaN;
  const steps: number[] = [];
  for (let n = 3; n <= 100; n += 1) if (at.has(n) && at.has(n - 1)) steps.push(at.get(n)! - at.get(n - 1)!);

  // Single presses, 400 ms apart: from the key sent to the frame that shows it.
  await page.keyboard.press('Escape');
  await page.locator('[data-download-item] [data-row-header]').first().click();
  await page.keyboard.press(' ');
  await page.waitForTimeout(500);
  const singles: number[] = [];
  for (let i = 0; i < 30; i += 1) {
    const before = await page.evaluate(() => (window as unknown as { __benchShown: unknown[] }).__benchShown.length);
    const sentAt = Date.now();
    await Promise.all(chord());
    await page.waitForFunction((n) => (window as unknown as { __benchShown: unknown[] }).__benchShown.length > n, before);
    const frame = await page.evaluate(() => {
      const list = (window as unknown as { __benchShown: Array<[number, number]> }).__benchShown;
      return list[list.length - 1][1];
    });
    singles.push(frame - sentAt);
    await page.waitForTimeout(400);
  }
  console.log(
    `[bench] ${running} running: 99 Shift+Down sent in ${sent} ms; the 100th row shown selected after ${reached} ms; ` +
      `median step between counts ${median(steps)} ms (max ${Math.max(...steps)}); ` +
      `${busy99}; single press key-to-frame median ${median(singles)} ms (min ${Math.min(...singles)}, max ${Math.max(...singles)})`,
  );
});
