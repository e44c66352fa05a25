import { act, render, renderHook } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BatchReviewList } from '@/add/BatchReviewList';
import { changeItem, newItem, type BatchItem, type ListSelection } from '@/add/batchItems';
import { submitBatch } from '@/add/submitBatch';
import { ANSWER_DRAW_MS, useBatchImport } from '@/add/useBatchImport';
import * as toast from '@/kit/toast';
import { DOWNLOADS_STORAGE_KEY, useDownloadsStore } from '@/stores/downloadsStore';
import { throttledProgressStorage } from '@/stores/progressWrites';
import type { Download } from '@/types';
import { installFakeBridge, uninstallFakeBridge } from '../support/fakeBridge';
import { NIL, record as pageRecord } from '../support/pageData';

// A thousand links through Batch import: the add lands as one change of the
// store and one write of the saved list, and a probe answer draws one row.

// Each review row draws one checkbox labelled with its name: counting them counts row renders.
const drawn = vi.hoisted(() => ({ labels: [] as string[] }));
vi.mock('@/kit/controls', async (original) => {
  const actual = await original<typeof import('@/kit/controls')>();
  const { forwardRef, createElement } = await import('react');
  const Checkbox = forwardRef<HTMLButtonElement, Record<string, unknown>>(function CountedCheckbox(props, ref) {
    drawn.labels.push(String(props['aria-label']));
    return createElement(actual.Checkbox, { ...props, ref });
  });
  return { ...actual, Checkbox };
});

const initial = useDownloadsStore.getState();
const urls = (n: number) => Array.from({ length: n }, (_, i) => `https://files.example/f${i}.bin`);
const answeredItem = (url: string): BatchItem => ({
  url,
  info: { url, final_url: null, filename: url.slice(url.lastIndexOf('/') + 1), size: 1000, content_type: null, resumable: true, error: null, requires_auth: false },
  loading: false,
  error: null,
  checked: true,
});
const choice = { destination: '/home/tester/Downloads', queueId: NIL, categoryId: null, startImmediately: true };

beforeEach(() => {
  throttledProgressStorage.flush();
  localStorage.clear();
  useDownloadsStore.setState(initial, true);
  vi.spyOn(toast, 'showToast').mockImplementation(() => undefined);
  drawn.labels = [];
});
afterEach(() => {
  uninstallFakeBridge(window);
  vi.restoreAllMocks();
});

describe('adding a batch of a thousand records', () => {
  // Counts what reaches the page's storage under the downloads key, and the store's changes of its list.
  function counting() {
    const writes: number[] = [];
    const setItem = Storage.prototype.setItem;
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(function (this: Storage, key: string, value: string) {
      if (key === DOWNLOADS_STORAGE_KEY) writes.push(JSON.parse(value).state.downloads.length);
      return setItem.call(this, key, value);
    });
    let changes = 0;
    const unsubscribe = useDownloadsStore.subscribe((s, before) => {
      if (s.downloads !== before.downloads) changes += 1;
    });
    return { writes, changes: () => changes, unsubscribe };
  }

  it.each([
    ['in the desktop shell, from the engine answer', true],
    ['outside the shell, as records of the page', false],
  ])('%s: one store change and one write of the saved list', async (_name, desktop) => {
    if (desktop) installFakeBridge(window);
    useDownloadsStore.setState({ filter: 'active' });
    const count = counting();
    const done = await submitBatch(urls(1000).map(answeredItem), choice);
    count.unsubscribe();
    expect(done).toBe(true);
    expect(useDownloadsStore.getState().downloads.size).toBe(1000);
    expect(count.changes()).toBe(1);
    // One write, holding the whole batch, and the filter shows them all.
    expect(count.writes).toEqual([1000]);
    expect(useDownloadsStore.getState().filter).toBe('all');
  });

  it('keeps a record an event listed first, with its status moved on', async () => {
    installFakeBridge(window, {
      answers: {
        add_downloads_batch: {
          fn: (args: Record<string, unknown>) =>
            (args.downloads as Array<{ url: string }>).map((entry, i) => pageRecord(`id${i}`, 'queued', { url: entry.url })),
        },
      },
    });
    const listed = pageRecord('id3', 'downloading', { downloaded: 400 }) as unknown as Download;
    useDownloadsStore.setState({ downloads: new Map([[listed.id, listed]]) });
    const count = counting();
    await submitBatch(urls(10).map(answeredItem), choice);
    count.unsubscribe();
    expect(useDownloadsStore.getState().downloads.size).toBe(10);
    expect(useDownloadsStore.getState().downloads.get('id3')).toBe(listed);
    expect(count.writes).toEqual([10]);
  });
});

describe('the review list of a thousand links', () => {
  // The dialog's own road: its state holds the list, an answer replaces one entry.
  let answer: (url: string) => void = () => undefined;
  function Review({ links }: { links: string[] }) {
    const [list, setList] = useState<ListSelection>({ items: links.map(newItem), cursorIndex: 0, anchorIndex: null });
    answer = (url) => setList((current) => changeItem(current, url, (item) => ({ ...answeredItem(item.url), checked: item.checked })));
    return <BatchReviewList list={list} onChange={setList} hideHtml={false} />;
  }

  beforeEach(() => {
    // jsdom lays nothing out: the list is given a window's height.
    vi.spyOn(Element.prototype, 'clientHeight', 'get').mockReturnValue(600);
    vi.spyOn(Element.prototype, 'clientWidth', 'get').mockReturnValue(800);
    vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockReturnValue(45);
  });

  it('draws the rows in view, not a thousand', () => {
    const view = render(<Review links={urls(1000)} />);
    const rows = view.container.querySelectorAll('[role="option"]').length;
    expect(rows).toBeGreaterThan(0);
    expect(rows).toBeLessThan(100);
  });

  it.each([
    ['a row in view draws that row alone again', 2, ['f2.bin']],
    ['a row out of view draws no row', 900, []],
  ])('%s', (_name, index, redrawn) => {
    render(<Review links={urls(1000)} />);
    drawn.labels = [];
    act(() => answer(urls(1000)[index]));
    expect(drawn.labels).toEqual(redrawn);
  });
});

describe('the answers of a review', () => {
  // The engine's answers, held until the test lets each one go.
  let waiting: Array<{ url: string; answer: () => void }> = [];
  function answerNext(url: string) {
    const at = waiting.findIndex((w) => w.url === url);
    expect(at).toBeGreaterThanOrEqual(0);
    waiting.splice(at, 1)[0].answer();
  }
  const answeredUrls = (items: readonly BatchItem[]) => items.filter((item) => !item.loading).map((item) => item.url);

  beforeEach(() => {
    vi.useFakeTimers();
    waiting = [];
    installFakeBridge(window, {
      answers: {
        probe_links: {
          fn: (args) =>
            new Promise((resolve) => {
              const url = (args.urls as string[])[0];
              waiting.push({ url, answer: () => resolve([answeredItem(url).info]) });
            }),
        },
      },
    });
  });
  afterEach(() => vi.useRealTimers());

  // The hook with a review of `links` started; `changes` counts the lists it drew since.
  function review(links: string[]) {
    const drawnLists: unknown[] = [];
    const view = renderHook(() => {
      const batch = useBatchImport(true, 0);
      if (drawnLists.at(-1) !== batch.list.items) drawnLists.push(batch.list.items);
      return batch;
    });
    act(() => view.result.current.startReview(links));
    const started = drawnLists.length;
    return { view, changes: () => drawnLists.length - started };
  }
  // Lets the answer reach the hook, without moving the clock.
  const settle = () => act(() => vi.advanceTimersByTimeAsync(0));

  it('shows the first answer at once, the quick ones after it together, and the last without waiting', async () => {
    const links = urls(4);
    const { view, changes } = review(links);
    await settle();
    answerNext(links[0]);
    await settle();
    expect(answeredUrls(view.result.current.list.items)).toEqual([links[0]]);
    expect(changes()).toBe(1);

    answerNext(links[1]);
    await settle();
    answerNext(links[2]);
    await settle();
    expect(answeredUrls(view.result.current.list.items)).toEqual([links[0]]);
    await act(() => vi.advanceTimersByTimeAsync(ANSWER_DRAW_MS));
    expect(answeredUrls(view.result.current.list.items)).toEqual(links.slice(0, 3));
    expect(changes()).toBe(2);

    // The sequence's end draws what is left at once.
    answerNext(links[3]);
    await settle();
    expect(answeredUrls(view.result.current.list.items)).toEqual(links);
    expect(changes()).toBe(3);
    // In the order of the links, with what the probe found.
    expect(view.result.current.list.items.map((item) => item.info?.filename)).toEqual(links.map((url) => url.slice(url.lastIndexOf('/') + 1)));
  });

  it.each([
    ['a new review', (batch: ReturnType<typeof useBatchImport>, links: string[]) => batch.startReview(links)],
    ['"Check again"', (batch: ReturnType<typeof useBatchImport>) => batch.checkAgain()],
  ])('drops the waiting answers of the run before %s', async (_name, restart) => {
    const links = urls(3);
    const { view } = review(links);
    await settle();
    answerNext(links[0]);
    await settle();
    answerNext(links[1]);
    await settle();
    // The second answer waits for its turn to show when the list starts over.
    act(() => restart(view.result.current, links));
    await act(() => vi.advanceTimersByTimeAsync(ANSWER_DRAW_MS * 2));
    expect(answeredUrls(view.result.current.list.items)).toEqual([]);
    // The new run's own first answer shows.
    await settle();
    answerNext(links[0]);
    await settle();
    await act(() => vi.advanceTimersByTimeAsync(ANSWER_DRAW_MS));
    expect(answeredUrls(view.result.current.list.items)).toEqual([links[0]]);
  });
});
