import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BulkRemoveDialog } from '@/downloads/BulkRemoveDialog';
import { SelectionBar } from '@/downloads/SelectionBar';
import { downloadChanges, useDownloadsStore } from '@/stores/downloadsStore';
import { useUiStore } from '@/stores/uiStore';
import type { Download } from '@/types';
import { record } from '../support/pageData';
import { listWithTwoSelected } from '../support/selectedList';

// What each press in the list must not draw again: the bar's buttons (every
// one of them a Button) and the closed remove-many dialog.
const drawn = vi.hoisted(() => ({ buttons: 0, dialogs: [] as Array<{ open: boolean; names: string[] }> }));
vi.mock('@/kit/Button', async (original) => {
  const kit = await original<typeof import('@/kit/Button')>();
  const { createElement, forwardRef } = await import('react');
  const Counted = forwardRef<HTMLButtonElement, object>((props, ref) => {
    drawn.buttons += 1;
    return createElement(kit.Button, { ...props, ref });
  });
  return { ...kit, Button: Counted };
});
vi.mock('@/downloads/RemoveDownloadsDialog', () => ({
  RemoveDownloadsDialog: ({ open, downloads }: { open: boolean; downloads: Download[] }) => {
    drawn.dialogs.push({ open, names: downloads.map((d) => d.filename) });
    return null;
  },
}));

const ids = ['r0', 'r1', 'r2', 'r3', 'p4'];
const records = ids.map(
  (id, i) =>
    record(id, id.startsWith('p') ? 'paused' : 'downloading', { created_at: `2026-01-01T00:0${9 - i}:00Z` }) as unknown as Download,
);

beforeEach(() => {
  listWithTwoSelected(records);
  useUiStore.getState().setShowBulkDeleteDialog(false);
});
afterEach(() => vi.restoreAllMocks());

function showBar() {
  const view = render(
    <>
      <SelectionBar />
      <BulkRemoveDialog onConfirm={() => undefined} />
    </>,
  );
  drawn.buttons = 0;
  drawn.dialogs = [];
  return () => view.container.querySelector('[data-selected-count]')?.textContent;
}

describe('the selection bar and the remove-many dialog over a key press in the list', () => {
  it.each([
    ['Shift+ArrowDown onto a row of a status already selected', () => useDownloadsStore.getState().toggleSelected('r2', true), '3'],
    ['a batch of progress', () => useDownloadsStore.getState().applyChanges([downloadChanges.progress('r0', 500, 1000, 10, 5)], { progressOnly: true }), '2'],
  ])('%s draws only the count again', (_name, change, count) => {
    const shownCount = showBar();
    act(change);
    expect(shownCount()).toContain(count);
    expect(drawn).toEqual({ buttons: 0, dialogs: [] });
  });

  it('a paused row joining the selection brings Resume', () => {
    showBar();
    act(() => useDownloadsStore.getState().toggleSelected('p4', true));
    expect(drawn.buttons).toBeGreaterThan(0);
    expect(document.querySelector('[data-bulk="resume"]')).not.toBeNull();
  });

  it('the dialog opens on the selection as it stands and keeps it while it closes', () => {
    showBar();
    act(() => useDownloadsStore.getState().toggleSelected('r2', true));
    act(() => useUiStore.getState().setShowBulkDeleteDialog(true));
    expect(drawn.dialogs.at(-1)).toEqual({ open: true, names: ['r0.zip', 'r1.zip', 'r2.zip'] });
    act(() => useUiStore.getState().setShowBulkDeleteDialog(false));
    expect(drawn.dialogs.at(-1)).toEqual({ open: false, names: ['r0.zip', 'r1.zip', 'r2.zip'] });
  });
});
