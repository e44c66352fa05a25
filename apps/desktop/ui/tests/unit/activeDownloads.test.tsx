import { act, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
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

/** One observer for the section's items; the test says which are in view. */
class ViewObserver {
  static last: ViewObserver | null = null;
  readonly targets = new Set<Element>();
  constructor(private readonly report: IntersectionObserverCallback) {
    ViewObserver.last = this;
  }
  observe(target: Element) {
    this.targets.add(target);
  }
  unobserve(target: Element) {
    this.targets.delete(target);
  }
  disconnect() {
    this.targets.clear();
  }
  showOnly(ids: string[]) {
    const entries = [...this.targets].map((target) => ({ target, isIntersecting: ids.includes(target.getAttribute('data-active-download')!) }));
    act(() => this.report(entries as unknown as IntersectionObserverEntry[], this as unknown as IntersectionObserver));
  }
}

describe('the sidebar running items out of view', () => {
  afterEach(() => vi.unstubAllGlobals());
  const downloads = (...list: Download[]) => new Map(list.map((d) => [d.id, d]));

  function shownWithOnlyAInView(b: Download) {
    vi.stubGlobal('IntersectionObserver', ViewObserver);
    useDownloadsStore.setState({ downloads: downloads(running(100, 2048), b) });
    const { container } = render(<ActiveDownloadsSection />);
    ViewObserver.last!.showOnly(['a']);
    return (id: string) => container.querySelector(`[data-active-download="${id}"]`)!.textContent;
  }

  it('keep their figures through a batch of progress, and show the newest once in view', () => {
    const item = shownWithOnlyAInView(running(100, 2048, 'downloading', 'b'));
    act(() => useDownloadsStore.setState({ downloads: downloads(running(600, 3072), running(600, 3072, 'downloading', 'b')) }));
    expect([item('a'), item('b')]).toEqual([expect.stringContaining('3 KB/s'), expect.stringContaining('2 KB/s')]);
    expect(item('b')).toContain('10%');
    ViewObserver.last!.showOnly(['a', 'b']);
    expect(item('b')).toContain('60%');
    expect(item('b')).toContain('3 KB/s');
  });

  it('still show a pause at once', () => {
    const item = shownWithOnlyAInView(running(100, 2048, 'downloading', 'b'));
    act(() => useDownloadsStore.setState({ downloads: downloads(running(100, 2048), running(100, 0, 'paused', 'b')) }));
    expect(item('b')).toContain('Paused');
  });
});
