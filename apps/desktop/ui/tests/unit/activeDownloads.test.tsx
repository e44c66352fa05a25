import { act, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { RowProgress } from '@/downloads/RowFigures';
import { ActiveDownloadsSection } from '@/sidebar/ActiveDownloadsSection';
import { useDownloadsStore } from '@/stores/downloadsStore';
import type { Download } from '@/types';

// The sidebar's running items are drawn again only when they would look
// different; every change that shows must still reach the screen.

const initial = useDownloadsStore.getState();
afterEach(() => useDownloadsStore.setState(initial, true));

const running = (downloaded: number, speed: number, status: Download['status'] = 'downloading', id = 'a') =>
  ({ id, filename: `${id}.bin`, size: 1000, downloaded, speed, status, segments: [] }) as unknown as Download;

describe('the sidebar running items', () => {
  it.each([
    ['a percent that rounds up', running(494, 2048), running(496, 2048), ['49%', '50%']],
    ['another speed text', running(494, 2048), running(494, 3072), ['2 KB/s', '3 KB/s']],
    ['a pause', running(494, 2048), running(494, 0, 'paused'), ['2 KB/s', 'Paused']],
  ])('show %s', (_name, before, after, [first, then]) => {
    useDownloadsStore.setState({ downloads: new Map([['a', before]]) });
    const { container } = render(<ActiveDownloadsSection />);
    const item = () => container.querySelector('[data-active-download="a"]')!.textContent;
    expect(item()).toContain(first);
    act(() => useDownloadsStore.setState({ downloads: new Map([['a', after]]) }));
    expect(item()).toContain(then);
  });
});

describe('a download without a total', () => {
  // A stream's total is not known before its first answers, nor after a restart while it is paused.
  it.each([
    ['downloading', 'sliding', 1],
    ['paused', 'still', 0],
  ] as const)('%s: the row and the sidebar both show a %s bar with %d fill and no share done', (status, look, fills) => {
    const record = { ...running(1536, 2048, status), size: null };
    useDownloadsStore.setState({ downloads: new Map([['a', record]]) });
    const sidebar = render(<ActiveDownloadsSection />).container.querySelector('[data-active-download="a"]')!;
    const row = render(<RowProgress download={record} />).container;
    for (const place of [sidebar, row]) {
      const bar = place.querySelector('[data-progress]')!;
      expect(bar.getAttribute('data-progress')).toBe(look);
      expect(bar.children.length).toBe(fills);
    }
    expect(sidebar.textContent).not.toContain('%');
  });
});

describe('the sidebar running items out of view', () => {
  const downloads = (list: Download[]) => new Map(list.map((d) => [d.id, d]));
  const many = (n: number, downloaded = 100, speed = 2048) =>
    Array.from({ length: n }, (_, i) => running(downloaded, speed, 'downloading', `d${i}`));

  // A sidebar 300 px high that scrolls, with items 62 px high: laid out by hand, as jsdom lays out nothing.
  function inSidebar(list: Download[]) {
    useDownloadsStore.setState({ downloads: downloads(list) });
    let scrolled = 0;
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(function (this: HTMLElement) {
      return this.dataset.testScroller !== undefined ? 300 : 0;
    });
    vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockImplementation(function (this: HTMLElement) {
      return this.dataset.shownItem !== undefined ? 62 : 0;
    });
    vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
      const top = (this as HTMLElement).dataset.testScroller !== undefined ? 0 : 40 - scrolled;
      return { top, bottom: top, left: 0, right: 0, width: 0, height: 0, x: 0, y: top, toJSON: () => ({}) } as DOMRect;
    });
    const { container } = render(
      <div data-test-scroller="" style={{ overflowY: 'auto' }}>
        <ActiveDownloadsSection />
      </div>,
    );
    const scroller = container.firstElementChild as HTMLElement;
    return {
      drawn: () => [...container.querySelectorAll('[data-active-download]')].map((e) => e.getAttribute('data-active-download')),
      item: (id: string) => container.querySelector(`[data-active-download="${id}"]`)?.textContent ?? null,
      scrollTo: (y: number) => {
        scrolled = y;
        act(() => void scroller.dispatchEvent(new Event('scroll')));
      },
    };
  }

  afterEach(() => vi.restoreAllMocks());

  it('are not drawn: a thousand running draw only the items in view and a few beyond', () => {
    const sidebar = inSidebar(many(1000));
    // The list starts 40 px down a 300 px view: items 0 to 3 show in its 260 px, 4 more are drawn below.
    expect(sidebar.drawn()).toEqual(['d0', 'd1', 'd2', 'd3', 'd4', 'd5', 'd6', 'd7']);
    sidebar.scrollTo(40 + 66 * 500);
    expect(sidebar.drawn()).toEqual(['d496', 'd497', 'd498', 'd499', 'd500', 'd501', 'd502', 'd503', 'd504', 'd505', 'd506', 'd507', 'd508']);
  });

  it('show their newest figures and a pause once scrolled to', () => {
    const sidebar = inSidebar(many(40));
    expect(sidebar.item('d39')).toBeNull();
    const moved = many(40, 600, 3072);
    moved[38] = running(100, 0, 'paused', 'd38');
    act(() => useDownloadsStore.setState({ downloads: downloads(moved) }));
    sidebar.scrollTo(66 * 36);
    expect(sidebar.item('d39')).toContain('60%');
    expect(sidebar.item('d39')).toContain('3 KB/s');
    expect(sidebar.item('d38')).toContain('Paused');
  });
});
