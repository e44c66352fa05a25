import { act, fireEvent, render, renderHook } from '@testing-library/react';
import type { ReactElement } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DownloadList } from '@/downloads/DownloadList';
import { useFilePresent } from '@/downloads/DownloadRow';
import { RowInfoLine, RowProgress } from '@/downloads/RowFigures';
import { changeLanguage } from '@/i18n/i18n';
import { RowWrapperContext } from '@/downloads/RowWrapper';
import type { Download } from '@/types';
import { installFakeBridge, uninstallFakeBridge } from '../support/fakeBridge';
import { record as pageRecord } from '../support/pageData';
import { listWithTwoSelected } from '../support/selectedList';

// A closed row dialog is not built: each would cost more than its row.
const dialogs = vi.hoisted(() => ({ built: 0 }));
vi.mock('@/downloads/DownloadDetailsDialog', () => ({
  DownloadDetailsDialog: () => {
    dialogs.built += 1;
    return null;
  },
}));
vi.mock('@/downloads/RemoveDownloadDialog', () => ({
  RemoveDownloadDialog: () => {
    dialogs.built += 1;
    return null;
  },
}));

const ids = Array.from({ length: 8 }, (_, i) => `r${i}`);
// Created one minute apart, newest first, so the list shows them in order.
const records: Download[] = ids.map(
  (id, i) => pageRecord(id, 'queued', { created_at: `2026-01-01T00:0${9 - i}:00Z` }) as unknown as Download,
);

// The wrapper runs once each time its row renders, so it tells which rows did.
let rendered: string[] = [];
function CountingWrapper({ download, children }: { download: Download; children: ReactElement }) {
  rendered.push(download.id);
  return children;
}

function showList() {
  const view = render(
    <RowWrapperContext.Provider value={CountingWrapper}>
      <DownloadList downloads={records} />
    </RowWrapperContext.Provider>,
  );
  return view.container.querySelector<HTMLElement>('[data-download-list]')!;
}

const row = (list: HTMLElement, id: string) => list.querySelector<HTMLElement>(`[data-download-id="${id}"] [data-row-header]`)!;

beforeEach(() => {
  // jsdom lays nothing out: a list this tall shows every row.
  vi.spyOn(Element.prototype, 'clientHeight', 'get').mockReturnValue(2000);
  vi.spyOn(Element.prototype, 'clientWidth', 'get').mockReturnValue(800);
  listWithTwoSelected(records);
  rendered = [];
  dialogs.built = 0;
});
afterEach(() => vi.restoreAllMocks());

describe('a focus or selection change renders only the rows it changes', () => {
  // Two rows selected, one of them focused: no change here empties the
  // selection, which shows or hides every row's checkbox.
  it.each([
    ['Shift+ArrowDown', (list: HTMLElement) => fireEvent.keyDown(list, { key: 'ArrowDown', shiftKey: true }), ['r1', 'r2']],
    ['ArrowDown', (list: HTMLElement) => fireEvent.keyDown(list, { key: 'ArrowDown' }), ['r1', 'r2']],
    ['Space', (list: HTMLElement) => fireEvent.keyDown(list, { key: ' ' }), ['r1']],
    ['a click on another row', (list: HTMLElement) => fireEvent.click(row(list, 'r4')), ['r1', 'r4']],
  ])('%s', (_name, change, changed) => {
    const list = showList();
    expect(row(list, 'r7')).not.toBeNull();
    rendered = [];
    act(() => change(list));
    expect([...new Set(rendered)].sort()).toEqual(changed);
    expect(dialogs.built).toBe(0);
  });
});

describe('a row fades to its selection colours unless it has the focus', () => {
  // r0 and r1 selected, r1 focused. Whether each row's colours would fade
  // after the change: only the focused one changes them at once (its ring
  // shows the change).
  const fades = (list: HTMLElement, id: string) =>
    list.querySelector(`[data-download-id="${id}"]`)!.className.includes('transition-colors');
  it.each([
    ['Shift+ArrowDown selects the row it focuses', (list: HTMLElement) => fireEvent.keyDown(list, { key: 'ArrowDown', shiftKey: true }), { r0: true, r1: true, r2: false }],
    ['Ctrl+A selects rows it does not focus', (list: HTMLElement) => fireEvent.keyDown(list, { key: 'a', ctrlKey: true }), { r0: true, r1: false, r2: true }],
    ['Escape clears the selection and the focus', (list: HTMLElement) => fireEvent.keyDown(list, { key: 'Escape' }), { r0: true, r1: true, r2: true }],
  ])('%s', (_name, change, expected) => {
    const list = showList();
    act(() => change(list));
    expect(Object.fromEntries(Object.keys(expected).map((id) => [id, fades(list, id)]))).toEqual(expected);
  });
});

describe('the bar of a row without a size', () => {
  it.each([
    ['downloading', 0, 1],
    // Paused: any fill would read as a share done that nobody knows.
    ['paused', 1536, 0],
    ['paused', 0, 0],
  ] as const)('%s at %d bytes fills %d part', (status, downloaded, parts) => {
    const { container } = render(<RowProgress download={{ ...pageRecord('x', status), size: null, downloaded } as Download} />);
    expect(container.querySelector('[data-progress]')!.children.length).toBe(parts);
  });
});

describe('a bar steps as far as it moves', () => {
  // The track's width as its ResizeObserver reports it; none at all leaves it unmeasured.
  function observeTrack(width: number | null) {
    vi.stubGlobal(
      'ResizeObserver',
      class {
        constructor(private readonly report: ResizeObserverCallback) {}
        observe() {
          if (width !== null) this.report([{ contentRect: { width } } as ResizeObserverEntry], this as unknown as ResizeObserver);
        }
        disconnect() {}
      },
    );
  }
  afterEach(() => vi.unstubAllGlobals());

  const bar = (size: number, downloaded: number) => (
    <RowProgress download={{ ...pageRecord('b', 'downloading'), size, downloaded } as Download} />
  );

  // From 10% of 1000 bytes on a track of the given width: whether the fill
  // slides there, then on to the next figure (a render with the same figure
  // in between keeps the slide that runs).
  it.each([
    ['a 500 px track, 1 px then 5 px', 500, 102, 112, [false, true]],
    ['a 500 px track, 5 px then 1.5 px', 500, 110, 113, [true, false]],
    ['a 200 px track, 2 px then 1 px', 200, 110, 115, [true, false]],
    ['an unmeasured track', null, 101, 102, [true, true]],
  ] as const)('%s', (_name, width, first, second, slides) => {
    observeTrack(width);
    const { container, rerender } = render(bar(1000, 100));
    const fill = () => container.querySelector<HTMLElement>('[data-bar-fill]')!;
    const seen: boolean[] = [];
    for (const downloaded of [first, second]) {
      rerender(bar(1000, downloaded));
      rerender(bar(1000, downloaded));
      expect(parseFloat(fill().style.width)).toBeCloseTo(downloaded / 10);
      seen.push(fill().className.includes('transition-[width]'));
    }
    expect(seen).toEqual(slides);
  });
});

describe('a stream kept without its sound', () => {
  afterEach(async () => {
    await changeLanguage('en');
  });

  // The engine names the reason; the row words it in the page's language.
  it.each([
    ['en', 'no_ffmpeg', 'Saved without sound: ffmpeg is not installed'],
    ['en', 'join_failed', 'Saved without sound: ffmpeg could not join the sound'],
    ['en', 'unreadable', 'Saved without sound: the sound track could not be fetched'],
    ['en', 'a reason from a newer engine', 'Saved without sound: the sound could not be added'],
    ['fr', 'no_ffmpeg', 'Enregistré sans le son : ffmpeg n’est pas installé'],
    ['fr', 'join_failed', 'Enregistré sans le son : ffmpeg n’a pas pu joindre le son'],
    ['ar', 'no_ffmpeg', 'حُفظ بدون صوت: ffmpeg غير مثبّت'],
    ['ar', 'unreadable', 'حُفظ بدون صوت: تعذّر جلب المسار الصوتي'],
  ])('%s, %s: the row says so', async (language, reason, shown) => {
    await changeLanguage(language);
    const download = { ...pageRecord('s', 'completed', { filename: 'video.mp4' }), saved_without_sound: reason } as Download;
    const { container } = render(<RowInfoLine download={download} />);
    expect(container.querySelector('[data-saved-without-sound]')?.textContent).toBe(shown);
  });

  it.each([
    ['a completed download with its sound', 'completed', null],
    // Only a finished file can lack its sound: a restarted stream says nothing yet.
    ['a stream downloading again', 'downloading', 'no_ffmpeg'],
  ])('%s says nothing of it', (_name, status, reason) => {
    const download = { ...pageRecord('s', status), saved_without_sound: reason } as Download;
    const { container } = render(<RowInfoLine download={download} />);
    expect(container.querySelector('[data-saved-without-sound]')).toBeNull();
  });
});

describe('the reason a failed row shows', () => {
  // The engine keeps a refusal's words in the record ("Invalid operation: …"); the row shows the why.
  it.each([
    ['a refusal', 'Invalid operation: DASH segment timelines are not supported', 'DASH segment timelines are not supported'],
    ['a server error', 'Server error: 404 - Not Found', 'Server error: 404 - Not Found'],
  ])('%s', (_name, error, shown) => {
    const download = { ...pageRecord('f', 'failed'), error } as Download;
    const { getByText } = render(<RowInfoLine download={download} />);
    expect(getByText(shown).getAttribute('title')).toBe(shown);
  });
});

describe('a finished row asks after its file again when its path changes', () => {
  afterEach(() => uninstallFakeBridge(window));

  // The engine cleans a stored name at its start and announces the row again:
  // the file moved with it, and an answer about the old path says nothing of it.
  it('a name cleaned at start is not shown "Moved"', async () => {
    const folder = '/home/tester/Downloads';
    installFakeBridge(window, { answers: { file_exists: { fn: (a) => a.path === `${folder}/old_gpj.exe` } } });
    const before = pageRecord('done', 'completed', { filename: 'old\u202egpj.exe', destination: folder }) as unknown as Download;
    const view = renderHook(({ download }) => useFilePresent(download), { initialProps: { download: before } });
    await act(async () => undefined);
    expect(view.result.current).toBe(false);
    view.rerender({ download: { ...before, filename: 'old_gpj.exe' } });
    await act(async () => undefined);
    expect(view.result.current).toBe(true);
  });
});
