import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DropOverlay } from '@/dnd/DropOverlay';
import { intakeDroppedUrls, pendingBatchUrls, pendingDialogUrls } from '@/intake';
import * as toast from '@/kit/toast';
import { useUiStore } from '@/stores';

const initialUi = useUiStore.getState();
let toasts: string[];
let warnings: unknown[][];

beforeEach(() => {
  useUiStore.setState(initialUi, true);
  pendingBatchUrls.take();
  pendingDialogUrls.take();
  toasts = [];
  warnings = [];
  vi.spyOn(toast, 'showToast').mockImplementation((_kind, title) => {
    toasts.push(title);
    return undefined;
  });
  vi.spyOn(console, 'warn').mockImplementation((...args) => {
    warnings.push(args);
  });
});
afterEach(() => vi.restoreAllMocks());

// jsdom has no DataTransfer: the overlay reads only types and getData.
function transfer(data: Record<string, string>) {
  return { types: Object.keys(data), getData: (format: string) => data[format] ?? '' };
}

function fire(type: string, data: Record<string, string>) {
  const event = new Event(type, { bubbles: true, cancelable: true });
  Object.defineProperty(event, 'dataTransfer', { value: transfer(data) });
  act(() => {
    window.dispatchEvent(event);
  });
}

const overlayState = (container: HTMLElement) => container.querySelector('[data-drop-overlay]')?.getAttribute('data-drop-overlay');

describe('drops on the window', () => {
  it.each<{ name: string; data: Record<string, string>; batch: string[]; dialog: Record<string, boolean>; toasts: string[] }>([
    {
      name: 'one link opens the new-download dialog with it',
      data: { 'text/uri-list': 'https://files.example/a.zip' },
      batch: ['https://files.example/a.zip'],
      dialog: { showNewDownloadDialog: true, showBatchImportDialog: false },
      toasts: [],
    },
    {
      name: 'three relative anchors resolve against the base element and open the batch import',
      data: {
        'text/html':
          '<html><head><base href="https://mirror.example/pub/"></head><body><a href="a.iso">a</a><a href="/b.iso">b</a><a href="sub/c.iso">c</a></body></html>',
      },
      batch: ['https://mirror.example/pub/a.iso', 'https://mirror.example/b.iso', 'https://mirror.example/pub/sub/c.iso'],
      dialog: { showNewDownloadDialog: false, showBatchImportDialog: true },
      toasts: [],
    },
    {
      name: 'a local file gives "No URLs found" and a console description',
      data: { Files: '', 'text/uri-list': 'file:///home/tester/a.iso' },
      batch: [],
      dialog: { showNewDownloadDialog: false, showBatchImportDialog: false },
      toasts: ['No URLs found'],
    },
  ])('$name', (row) => {
    const { container } = render(<DropOverlay onDrop={intakeDroppedUrls} />);
    fire('dragenter', row.data);
    expect(overlayState(container)).toBe('shown');
    fire('drop', row.data);
    expect(overlayState(container)).toBe('hidden');
    expect(pendingBatchUrls.take()).toEqual(row.batch);
    expect(useUiStore.getState()).toMatchObject(row.dialog);
    expect(toasts).toEqual(row.toasts);
    if (row.batch.length === 0) {
      expect(warnings[0][0]).toBe('[Velmora Downloader] drop produced no URLs');
      expect(warnings[0][1]).toMatchObject({ types: ['Files', 'text/uri-list'], uriList: 'file:///home/tester/a.iso' });
    }
  });

  it('ignores every native drag event while rows are dragged', () => {
    const onDrop = vi.fn();
    const { container } = render(<DropOverlay onDrop={onDrop} />);
    act(() => useUiStore.getState().setIsDragging(true));
    fire('dragenter', { 'text/plain': 'https://x.example/a' });
    fire('dragover', { 'text/plain': 'https://x.example/a' });
    fire('drop', { 'text/plain': 'https://x.example/a' });
    act(() => useUiStore.getState().setIsDragging(false));
    expect(overlayState(container)).toBe('hidden');
    expect(onDrop).not.toHaveBeenCalled();
  });

  it('the excerpts are cut at 400, 400 and 800 characters', () => {
    render(<DropOverlay onDrop={() => undefined} />);
    fire('drop', { 'text/plain': 'p'.repeat(500), 'text/uri-list': 'u'.repeat(500), 'text/html': 'h'.repeat(900) });
    const detail = warnings[0][1] as Record<string, string>;
    expect([detail.text.length, detail.uriList.length, detail.html.length]).toEqual([400, 400, 800]);
  });
});
