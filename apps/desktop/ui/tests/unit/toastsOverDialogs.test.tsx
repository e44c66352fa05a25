import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PageToaster } from '@/app/PageToaster';
import { EVENT_BATCH_MS, registerEngineEventListeners } from '@/engine';
import { changeLanguage } from '@/i18n/i18n';
import { Dialog, DialogContent, DialogFooter, DialogTitle } from '@/kit/Dialog';
import { showToast } from '@/kit/toast';
import { useDownloadsStore } from '@/stores';
import type { Download } from '@/types';
import { fakeControl, installFakeBridge, uninstallFakeBridge } from '../support/fakeBridge';
import { record } from '../support/pageData';

// Where toasts may stand: the engine's completions, through the event
// bridge and the page's one toast door, to the toast library.

const sonner = vi.hoisted(() => {
  const shown: Array<{ title: string; id: unknown }> = [];
  const placed: Array<{ position?: string; style?: { visibility?: string } }> = [];
  let next = 0;
  const show = (title: string, options: { id?: unknown } = {}) => {
    const id = options.id ?? `sonner-${(next += 1)}`;
    const at = shown.findIndex((t) => t.id === id);
    if (at >= 0) shown[at] = { title, id };
    else shown.push({ title, id });
    return id;
  };
  const toast = Object.fromEntries(['success', 'info', 'warning', 'error', 'loading'].map((kind) => [kind, show]));
  const dismiss = (id?: unknown) => shown.splice(0, shown.length, ...shown.filter((t) => id !== undefined && t.id !== id));
  return { shown, placed, toast: { ...toast, dismiss } };
});
vi.mock('sonner', () => ({
  toast: sonner.toast,
  Toaster: (props: { position?: string; style?: { visibility?: string } }) => {
    sonner.placed.push(props);
    return null;
  },
}));

const initial = useDownloadsStore.getState();
let teardown: () => void = () => undefined;

beforeEach(() => {
  vi.useFakeTimers();
  sonner.shown.length = 0;
  sonner.placed.length = 0;
  useDownloadsStore.setState(initial, true);
  installFakeBridge(window);
  fakeControl().setHidden(false);
  teardown = registerEngineEventListeners();
  for (const level of ['info', 'warn', 'error', 'debug'] as const) vi.spyOn(console, level).mockImplementation(() => undefined);
});
afterEach(async () => {
  teardown();
  uninstallFakeBridge(window);
  vi.useRealTimers();
  vi.restoreAllMocks();
  await changeLanguage('en');
});

async function complete(...ids: string[]) {
  for (const id of ids) useDownloadsStore.getState().addDownload(record(id, 'downloading') as unknown as Download);
  await act(async () => {
    for (const id of ids) fakeControl().emit('download-status', fakeControl().envelope('DownloadStatusChanged', { id, status: 'completed', error: null }));
    await vi.advanceTimersByTimeAsync(EVENT_BATCH_MS);
  });
}

function LoginPrompt({ open }: { open: boolean }) {
  return (
    <Dialog open={open}>
      <DialogContent aria-describedby={undefined}>
        <DialogTitle>Login required</DialogTitle>
        <DialogFooter>
          <button type="button">Sign in</button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

const titles = () => sonner.shown.map((t) => t.title);
const lastPlace = () => sonner.placed.at(-1);

describe('toasts and an open dialog', () => {
  it('wait while a dialog is open, then show, many completions as one count', async () => {
    const view = render(
      <>
        <LoginPrompt open />
        <PageToaster />
      </>,
    );
    await act(() => vi.advanceTimersByTimeAsync(0));
    await complete('a', 'b', 'c', 'd', 'e');
    expect(titles()).toEqual([]);
    expect(lastPlace()?.style?.visibility).toBe('hidden');
    view.rerender(
      <>
        <LoginPrompt open={false} />
        <PageToaster />
      </>,
    );
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(titles()).toEqual(['5 downloads complete']);
    expect(lastPlace()?.style?.visibility).toBeUndefined();
  });

  it("write the answer to the dialog's own action in its footer, and keep it out of the toasts", async () => {
    const view = render(<LoginPrompt open />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    act(() => void showToast('error', 'Could not save settings', { description: 'Database error: locked', inDialog: true }));
    expect(document.querySelector('[data-dialog-notice]')?.textContent).toBe('Could not save settingsDatabase error: locked');
    view.rerender(<LoginPrompt open={false} />);
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(titles()).toEqual([]);
    expect(document.querySelector('[data-dialog-notice]')).toBeNull();
  });

  it('show at once while no dialog is open', async () => {
    render(<PageToaster />);
    await complete('a');
    expect(titles()).toEqual(['Download complete: \u2068a.zip\u2069']);
  });
});

describe('where toasts stand', () => {
  it.each([
    ['en', 'bottom-right'],
    ['fr', 'bottom-right'],
    ['ar', 'bottom-left'],
  ])('in %s at the %s corner, away from the search box and the sort controls at the top', async (lang, position) => {
    await act(() => changeLanguage(lang));
    render(<PageToaster />);
    expect(lastPlace()?.position).toBe(position);
  });
});
