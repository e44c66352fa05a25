import { act, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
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

/** What the browser tells when it starts or stops skipping an item's contents. */
function skip(container: Element, id: string, skipped: boolean) {
  const event = Object.assign(new Event('contentvisibilityautostatechange'), { skipped });
  act(() => void container.querySelector(`[data-active-download="${id}"]`)!.dispatchEvent(event));
}

describe('the sidebar running items out of view', () => {
  const downloads = (...list: Download[]) => new Map(list.map((d) => [d.id, d]));

  function shownWithBSkipped(b: Download) {
    useDownloadsStore.setState({ downloads: downloads(running(100, 2048), b) });
    const { container } = render(<ActiveDownloadsSection />);
    skip(container, 'b', true);
    return { container, item: (id: string) => container.querySelector(`[data-active-download="${id}"]`)!.textContent };
  }

  it('keep their figures through a batch of progress, and show the newest once in view', () => {
    const { container, item } = shownWithBSkipped(running(100, 2048, 'downloading', 'b'));
    act(() => useDownloadsStore.setState({ downloads: downloads(running(600, 3072), running(600, 3072, 'downloading', 'b')) }));
    expect([item('a'), item('b')]).toEqual([expect.stringContaining('3 KB/s'), expect.stringContaining('2 KB/s')]);
    expect(item('b')).toContain('10%');
    skip(container, 'b', false);
    expect(item('b')).toContain('60%');
    expect(item('b')).toContain('3 KB/s');
  });

  it('still show a pause at once', () => {
    const { item } = shownWithBSkipped(running(100, 2048, 'downloading', 'b'));
    act(() => useDownloadsStore.setState({ downloads: downloads(running(100, 2048), running(100, 0, 'paused', 'b')) }));
    expect(item('b')).toContain('Paused');
  });
});
