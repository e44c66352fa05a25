import { act, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SelectionBar } from '@/downloads/SelectionBar';
import { keepSelectionShown } from '@/downloads/shownDownloads';
import { useCategoriesStore, useDownloadsStore, useQueuesStore } from '@/stores';
import type { Download } from '@/types';
import { fakeCalls, installFakeBridge, uninstallFakeBridge } from '../support/fakeBridge';
import { record } from '../support/pageData';

// The selection bar over a list that a filter, a search or the sidebar
// narrows: what it counts is what its actions act on, and both are rows in sight.

const NIGHT = '11111111-1111-4111-8111-111111111111';
const MUSIC = '22222222-2222-4222-8222-222222222222';
const rows = [
  record('r0', 'downloading', { queue_id: NIGHT }),
  record('r1', 'downloading', { category_id: MUSIC }),
  record('r2', 'downloading', { filename: 'talk.mp3' }),
  record('p3', 'paused'),
] as unknown as Download[];

const initial = { downloads: useDownloadsStore.getState(), queues: useQueuesStore.getState(), categories: useCategoriesStore.getState() };
let stop: () => void = () => undefined;

beforeEach(() => {
  vi.useFakeTimers();
  useDownloadsStore.setState(initial.downloads, true);
  useQueuesStore.setState(initial.queues, true);
  useCategoriesStore.setState(initial.categories, true);
  useDownloadsStore.setState({ downloads: new Map(rows.map((r) => [r.id, r])) });
  installFakeBridge(window);
  stop = keepSelectionShown();
});
afterEach(() => {
  stop();
  uninstallFakeBridge(window);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const count = () => document.querySelector('[data-selected-count]')?.textContent ?? null;
const selected = () => [...useDownloadsStore.getState().selectedIds].sort();

describe('the selection bar over a narrowed list', () => {
  it.each([
    ['a status filter that shows none of them', () => useDownloadsStore.getState().setFilter('failed'), [], null],
    ['a search that keeps one', () => useDownloadsStore.getState().setSearchQuery('talk'), ['r2'], '1 selected'],
    ["the sidebar's queue", () => useQueuesStore.getState().setSelectedQueue(NIGHT), ['r0'], '1 selected'],
    ["the sidebar's category", () => useCategoriesStore.getState().setSelectedCategory(MUSIC), ['r1'], '1 selected'],
    ['a row leaving the Active filter as it finishes', () => {
      useDownloadsStore.getState().setFilter('active');
      useDownloadsStore.getState().updateStatus('r1', 'completed', null);
    }, ['r0', 'r2'], '2 selected'],
  ])('counts only the rows in sight after %s, and keeps them once the list widens again', (_name, narrow, kept, said) => {
    render(<SelectionBar />);
    act(() => useDownloadsStore.getState().setSelected(['r0', 'r1', 'r2']));
    expect(count()).toBe('3 selected');
    act(narrow);
    expect(count()).toBe(said);
    act(() => {
      useDownloadsStore.getState().setFilter('all');
      useDownloadsStore.getState().setSearchQuery('');
      useQueuesStore.getState().setSelectedQueue(null);
      useCategoriesStore.getState().setSelectedCategory(null);
    });
    expect(selected()).toEqual(kept);
  });

  it('pauses exactly the rows it counts', async () => {
    render(<SelectionBar />);
    act(() => useDownloadsStore.getState().setSelected(['r0', 'r1', 'r2']));
    act(() => useDownloadsStore.getState().setSearchQuery('talk'));
    expect(count()).toBe('1 selected');
    fireEvent.click(document.querySelector('[data-bulk="pause"]')!);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(fakeCalls().filter((c) => c.name === 'pause_download').map((c) => c.args)).toEqual([{ id: 'r2' }]);
    expect(['r0', 'r1'].map((id) => useDownloadsStore.getState().downloads.get(id)?.status)).toEqual(['downloading', 'downloading']);
  });
});
