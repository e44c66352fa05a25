import { act, render } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DownloadDetailsDialog } from '@/downloads/DownloadDetailsDialog';
import { DownloadsPane } from '@/downloads/DownloadsPane';
import { ContextMenuProvider } from '@/downloads/PageContextMenu';
import { Dialog, DialogContent, DialogTitle } from '@/kit/Dialog';
import { AlertDialog, AlertDialogContent, AlertDialogTitle } from '@/kit/AlertDialog';
import { ActiveDownloadsSection } from '@/sidebar/ActiveDownloadsSection';
import { useDownloadsStore } from '@/stores/downloadsStore';
import type { Download } from '@/types';
import { record as pageRecord } from '../support/pageData';
import { NoLayoutObserver } from '../support/noLayoutObserver';

const initial = useDownloadsStore.getState();
// `downloaded` in KB, of 1000 KB.
const running = (downloaded: number) => pageRecord('r0', 'downloading', { size: 1000 * 1024, downloaded: downloaded * 1024 }) as unknown as Download;

function progress(downloaded: number) {
  act(() => useDownloadsStore.setState({ downloads: new Map([['r0', running(downloaded)]]) }));
}

const rowBytes = (container: HTMLElement) => container.querySelector('[data-download-list] [data-sizes]')?.textContent ?? '';
const sidebarShare = (container: HTMLElement) => container.querySelector('[data-section="active"]')?.textContent ?? '';

let setOpen: (open: boolean) => void = () => undefined;
// The pane, with one of the kit's dialog frames over it when open.
function PaneUnder({ frame }: { frame: 'dialog' | 'alert' }) {
  const [open, setOpenState] = useState(false);
  setOpen = setOpenState;
  return (
    <ContextMenuProvider>
      <DownloadsPane />
      <ActiveDownloadsSection />
      {frame === 'dialog' ? (
        <Dialog open={open} onOpenChange={setOpenState}>
          <DialogContent aria-describedby={undefined}>
            <DialogTitle>Over the list</DialogTitle>
          </DialogContent>
        </Dialog>
      ) : (
        <AlertDialog open={open} onOpenChange={setOpenState}>
          <AlertDialogContent aria-describedby={undefined}>
            <AlertDialogTitle>Over the list</AlertDialogTitle>
          </AlertDialogContent>
        </AlertDialog>
      )}
    </ContextMenuProvider>
  );
}

beforeEach(() => {
  vi.stubGlobal('ResizeObserver', NoLayoutObserver);
  // jsdom lays nothing out: a list this tall shows every row.
  vi.spyOn(Element.prototype, 'clientHeight', 'get').mockReturnValue(2000);
  vi.spyOn(Element.prototype, 'clientWidth', 'get').mockReturnValue(800);
  useDownloadsStore.setState(initial, true);
  progress(100);
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('the list and the sidebar under a dialog', () => {
  it.each(['dialog', 'alert'] as const)('hold their figures while a %s frame covers them and catch up once it is gone', async (frame) => {
    const { container } = render(<PaneUnder frame={frame} />);
    const before = rowBytes(container);
    expect(before).toContain('100');
    expect(sidebarShare(container)).toContain('10%');
    act(() => setOpen(true));
    progress(500);
    expect(rowBytes(container)).toBe(before);
    expect(sidebarShare(container)).toContain('10%');
    act(() => setOpen(false));
    // The backdrop fades out first; then the row and the sidebar show the new figures.
    await vi.waitFor(() => expect(rowBytes(container)).toContain('500'));
    expect(sidebarShare(container)).toContain('50%');
  });

  it('the details dialog over a held row shows the live figures', () => {
    const stale = running(100);
    const { container } = render(
      <ContextMenuProvider>
        <DownloadsPane />
        <DownloadDetailsDialog open onOpenChange={() => undefined} download={stale} />
      </ContextMenuProvider>,
    );
    progress(700);
    const shown = document.querySelector('[data-details-dialog] [data-live-stats] [data-done]')?.textContent ?? '';
    expect(shown).toContain('700');
    expect(rowBytes(container)).toContain('100');
  });
});
