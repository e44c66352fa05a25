import { act, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { ActiveDownloadsSection } from '@/sidebar/ActiveDownloadsSection';
import { useDownloadsStore } from '@/stores/downloadsStore';
import type { Download } from '@/types';

// The sidebar's running items are drawn again only when they would look
// different; every change that shows must still reach the screen.

const initial = useDownloadsStore.getState();
afterEach(() => useDownloadsStore.setState(initial, true));

const running = (downloaded: number, speed: number, status: Download['status'] = 'downloading') =>
  ({ id: 'a', filename: 'a.bin', size: 1000, downloaded, speed, status, segments: [] }) as unknown as Download;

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
