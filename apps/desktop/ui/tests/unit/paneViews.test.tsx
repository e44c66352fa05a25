import { act, render, renderHook, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DownloadStatusBadge } from '@/downloads/DownloadStatusBadge';
import { detailSpeed } from '@/downloads/detailsFormats';
import { handleListKey, isFromTextField } from '@/downloads/listKeys';
import { ContextMenuProvider, judgeContextTarget, PANE_MENU_ENTRIES, useContextMenu } from '@/downloads/PageContextMenu';
import { RemoveDownloadDialog } from '@/downloads/RemoveDownloadDialog';
import { RemoveDownloadsDialog } from '@/downloads/RemoveDownloadsDialog';
import { isRowClick } from '@/downloads/rowClick';
import { PRIMARY_ACTION } from '@/downloads/statusLook';
import { shownRate } from '@/downloads/speedSampler';
import { useDownloadsStore, useUiStore } from '@/stores';
import type { Download, DownloadStatus } from '@/types';
import { fakeCalls, installFakeBridge, uninstallFakeBridge } from '../support/fakeBridge';

const initial = useDownloadsStore.getState();
const record = (id: string, status: string, extra: Partial<Download> = {}): Download =>
  ({
    id,
    url: `https://example.com/${id}`,
    filename: `${id}.bin`,
    destination: '/dl',
    size: 100,
    downloaded: 0,
    status: status as DownloadStatus,
    segments: [],
    queue_id: 'q',
    category_id: null,
    error: null,
    speed_limit: null,
    created_at: '2026-01-01T00:00:00Z',
    ...extra,
  }) as Download;

beforeEach(() => useDownloadsStore.setState(initial, true));
afterEach(() => {
  uninstallFakeBridge(window);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('list keys', () => {
  const ids = ['a', 'b', 'c'];
  const seed = (focused: string | null, selected: string[] = []) =>
    useDownloadsStore.setState({
      downloads: new Map(ids.map((id, i) => [id, record(id, 'queued', { created_at: `2026-01-0${3 - i}T00:00:00Z` })])),
      focusedId: focused,
      selectedIds: new Set(selected),
      lastSelectedId: selected.at(-1) ?? null,
    });
  const press = (key: string, mods: Partial<{ shiftKey: boolean; ctrlKey: boolean; metaKey: boolean }> = {}) =>
    handleListKey({ key, shiftKey: false, ctrlKey: false, metaKey: false, ...mods }, ids, useDownloadsStore.getState());
  const state = () => {
    const s = useDownloadsStore.getState();
    return { focused: s.focusedId, selected: [...s.selectedIds].sort() };
  };

  it.each([
    ['first ArrowDown focuses the first row', null, [], [['ArrowDown']], { focused: 'a', selected: [] }],
    ['first ArrowUp focuses the last row', null, [], [['ArrowUp']], { focused: 'c', selected: [] }],
    ['a stale focus counts as none', 'gone', [], [['ArrowDown']], { focused: 'a', selected: [] }],
    ['ArrowDown on the last row stays', 'c', [], [['ArrowDown']], { focused: 'c', selected: [] }],
    ['Shift+ArrowDown on the last row toggles it', 'c', [], [['ArrowDown', { shiftKey: true }]], { focused: 'c', selected: ['c'] }],
    ['…and again untoggles it', 'c', [], [['ArrowDown', { shiftKey: true }], ['ArrowDown', { shiftKey: true }]], { focused: 'c', selected: [] }],
    ['Space twice selects then deselects', null, [], [[' '], [' ']], { focused: 'a', selected: [] }],
    ['Space once selects the first', null, [], [[' ']], { focused: 'a', selected: ['a'] }],
    ['Shift+ArrowDown after Space selects the range', null, [], [[' '], ['ArrowDown', { shiftKey: true }], ['ArrowDown', { shiftKey: true }]], { focused: 'c', selected: ['a', 'b', 'c'] }],
    ['Ctrl+A selects the shown rows', null, [], [['a', { ctrlKey: true }]], { focused: null, selected: ['a', 'b', 'c'] }],
    ['Meta+A too', null, [], [['A', { metaKey: true }]], { focused: null, selected: ['a', 'b', 'c'] }],
    ['Escape clears selection and focus', 'b', ['a', 'b'], [['Escape']], { focused: null, selected: [] }],
    ['End then Home move focus only', null, ['b'], [['End'], ['Home']], { focused: 'a', selected: ['b'] }],
  ] as const)('%s', (_n, focused, selected, keys, expected) => {
    seed(focused, [...selected]);
    for (const [key, mods] of keys as ReadonlyArray<readonly [string, object?]>) expect(press(key, mods).handled).toBe(true);
    expect(state()).toEqual(expected);
  });

  it.each([
    ['Delete with a focused row asks for that row only', 'b', ['a', 'c'], 'Delete', { handled: true, removeId: 'b' }],
    ['Backspace too', 'a', [], 'Backspace', { handled: true, removeId: 'a' }],
    ['Delete with no focused row is left to the page', null, ['a', 'b'], 'Delete', { handled: false }],
    ['a plain letter is not ours', 'a', [], 'x', { handled: false }],
  ] as const)('%s', (_n, focused, selected, key, expected) => {
    seed(focused, [...selected]);
    expect(press(key)).toEqual(expected);
  });

  it('does nothing on an empty list', () => {
    expect(handleListKey({ key: 'ArrowDown', shiftKey: false, ctrlKey: false, metaKey: false }, [], useDownloadsStore.getState())).toEqual({ handled: false });
  });

  it.each([
    ['<input>', true],
    ['<textarea></textarea>', true],
    ['<div contenteditable="true"><span>x</span></div>', true],
    ['<button>x</button>', false],
  ])('a key from %s comes from a text field: %s', (html, expected) => {
    const host = document.createElement('div');
    host.innerHTML = html; // test fixture markup
    document.body.append(host);
    const target = host.querySelector('span') ?? host.firstElementChild;
    expect(isFromTextField(target)).toBe(expected);
    host.remove();
  });
});

describe('the details speed and time left', () => {
  const MB = 1048576;
  it.each([
    ['the engine\'s speed and time left', { downloaded: MB, size: 4 * MB, speed: MB, eta: 3 }, true, { speed: MB, remaining: 3 }],
    ['no time left from the engine: from the size and the speed', { downloaded: MB, size: 4 * MB, speed: MB, eta: null }, true, { speed: MB, remaining: 3 }],
    ['an unknown size and no time left', { downloaded: MB, size: null, speed: 20.06 * 1024, eta: null }, true, { speed: 20.06 * 1024, remaining: null }],
    ['no speed yet', { downloaded: 0, size: 4 * MB, speed: 0, eta: null }, true, { speed: 0, remaining: null }],
    ['not downloading', { downloaded: MB, size: 4 * MB, speed: MB, eta: 3 }, false, { speed: 0, remaining: null }],
  ])('%s', (_name, download, active, expected) => {
    expect(shownRate(download, active)).toEqual(expected);
  });

  it('writes 1 MiB/s as 1.00 MB/s', () => {
    expect(detailSpeed(shownRate({ downloaded: 0, size: null, speed: MB }, true).speed)).toBe('1.00 MB/s');
  });
});

describe('status badge and primary action', () => {
  it.each(['pending', 'downloading', 'paused', 'completed', 'failed', 'queued', 'cancelled', 'deleted'])('%s has its label', (status) => {
    render(<DownloadStatusBadge status={status} />);
    expect(screen.getByText(status.charAt(0).toUpperCase() + status.slice(1))).toBeTruthy();
  });

  it('an unknown status shows its own text, muted, and no primary action', () => {
    render(<DownloadStatusBadge status="exploded" />);
    expect(screen.getByText('exploded').className).toContain('text-muted-foreground');
    expect(PRIMARY_ACTION.exploded).toBeUndefined();
    expect(PRIMARY_ACTION.deleted).toBeUndefined();
  });
});

describe('what counts as a row click', () => {
  it.each([
    ['the row body', '[data-body]', true],
    ['a button inside', 'button', false],
    ['the checkbox', '[role="checkbox"]', false],
    ['a menu item drawn elsewhere', '#outside', false],
  ])('%s: %s', (_n, selector, expected) => {
    const host = document.createElement('div');
    host.innerHTML = '<div data-row><span data-body>x</span><button>b</button><span role="checkbox">c</span></div><div id="outside" role="menuitem">m</div>';
    document.body.append(host);
    expect(isRowClick(host.querySelector('[data-row]') as HTMLElement, host.querySelector(selector))).toBe(expected);
    host.remove();
  });
});

describe('page context menu', () => {
  it('refuses to work outside its provider', () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    expect(() => renderHook(() => useContextMenu())).toThrow('useContextMenu must be used within ContextMenuProvider');
  });

  it.each([
    ['empty space', '[data-empty]', 'open'],
    ['a download row', '[data-download-item] span', 'leave'],
    ['a kit part with a state', '[data-state] span', 'leave'],
    ['the search field', 'input', 'leave'],
    ['a button', 'button', 'leave'],
  ])('right-click on %s: %s', (_n, selector, expected) => {
    const host = document.createElement('div');
    host.innerHTML =
      '<div data-area><div data-empty>e</div><div data-download-item><span>r</span></div><div data-state="closed"><span>s</span></div><input><button>b</button></div>';
    document.body.append(host);
    expect(judgeContextTarget(host.querySelector('[data-area]')!, host.querySelector(selector))).toBe(expected);
    host.remove();
  });

  it.each([
    ['three links open batch import', 'a https://a.example/1 b https://a.example/2 https://a.example/3', { batch: true, single: false }],
    ['one link opens the new-download dialog', 'see https://a.example/1', { batch: false, single: true }],
    ['no link does nothing', 'nothing here', { batch: false, single: false }],
  ])('Paste links: %s', async (_n, clipboard, expected) => {
    installFakeBridge(window, { clipboard });
    useUiStore.setState({ showBatchImportDialog: false, showNewDownloadDialog: false });
    const user = userEvent.setup();
    function Opener() {
      const menu = useContextMenu();
      return <button onClick={() => menu.show(50, 50, PANE_MENU_ENTRIES)}>open</button>;
    }
    render(
      <ContextMenuProvider>
        <Opener />
      </ContextMenuProvider>,
    );
    await user.click(screen.getByText('open'));
    await user.click(screen.getByRole('menuitem', { name: /Paste links/ }));
    await vi.waitFor(() => expect(fakeCalls().some((c) => c.name === 'clipboard:read_text')).toBe(true));
    await act(async () => undefined);
    const ui = useUiStore.getState();
    expect({ batch: ui.showBatchImportDialog, single: ui.showNewDownloadDialog }).toEqual(expected);
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('closes on Escape and on a press outside', async () => {
    const user = userEvent.setup();
    function Opener() {
      const menu = useContextMenu();
      return <button onClick={() => menu.show(50, 50, [{ label: 'common.add', onClick: () => undefined }])}>open</button>;
    }
    render(
      <ContextMenuProvider>
        <Opener />
      </ContextMenuProvider>,
    );
    for (const close of [() => user.keyboard('{Escape}'), () => user.click(document.body)]) {
      await user.click(screen.getByText('open'));
      expect(screen.getByRole('menu')).toBeTruthy();
      await close();
      expect(screen.queryByRole('menu')).toBeNull();
    }
  });
});

describe('remove dialogs: Enter confirms with the current choice', () => {
  it.each([
    ['single, completed, file on disk', 'completed'],
    ['single, incomplete', 'paused'],
  ])('%s: Enter right after opening, focus on Cancel, keeps the file', async (_n, status) => {
    installFakeBridge(window);
    const user = userEvent.setup();
    const onConfirm = vi.fn();
    const onOpenChange = vi.fn();
    render(<RemoveDownloadDialog open onOpenChange={onOpenChange} download={record('a', status)} onConfirm={onConfirm} />);
    await screen.findByRole('alertdialog');
    expect(document.activeElement?.textContent).toBe('Cancel');
    await user.keyboard('{Enter}');
    expect(onConfirm.mock.calls).toEqual([[false]]);
    expect(onOpenChange).toHaveBeenCalledWith(false);
  });

  it('single: with the choice set, Enter deletes the file', async () => {
    installFakeBridge(window);
    const user = userEvent.setup();
    const onConfirm = vi.fn();
    render(<RemoveDownloadDialog open onOpenChange={() => undefined} download={record('a', 'completed')} onConfirm={onConfirm} />);
    await user.click(await screen.findByRole('checkbox'));
    expect(screen.getByRole('button', { name: 'Remove and delete file' })).toBeTruthy();
    await user.keyboard('{Enter}');
    expect(onConfirm.mock.calls).toEqual([[true]]);
  });

  it.each([
    [true, 'Remove "a.bin" from the download list?', 'Also delete the file from disk'],
    [false, 'The file "a.bin" was moved or deleted. Remove it from the download list?', 'The file was moved or deleted from its original location.'],
    ['error', 'The file "a.bin" was moved or deleted. Remove it from the download list?', 'The file was moved or deleted from its original location.'],
  ] as const)('single: file_exists %s drives the text', async (answer, description, extra) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    installFakeBridge(window, { answers: { file_exists: answer === 'error' ? { error: 'boom' } : { value: answer } } });
    render(<RemoveDownloadDialog open onOpenChange={() => undefined} download={record('a', 'completed')} onConfirm={() => undefined} />);
    expect(await screen.findByText(extra)).toBeTruthy();
    expect(screen.getByText(description)).toBeTruthy();
  });

  it('many: Enter while the check runs confirms with the files kept; confirm waits for the answers', async () => {
    installFakeBridge(window, { answers: { file_exists: { fn: () => new Promise(() => undefined) } } });
    const user = userEvent.setup();
    const onConfirm = vi.fn();
    const onOpenChange = vi.fn();
    const list = [record('a', 'completed'), record('b', 'queued')];
    render(<RemoveDownloadsDialog open onOpenChange={onOpenChange} downloads={list} onConfirm={onConfirm} />);
    expect(await screen.findByText('Checking files on disk…')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Remove' }) as HTMLButtonElement).disabled).toBe(true);
    await user.keyboard('{Enter}');
    expect(onConfirm.mock.calls).toEqual([[false]]);
    expect(fakeCalls().filter((c) => c.name === 'file_exists').map((c) => c.args)).toEqual([{ path: '/dl/a.bin' }]);
  });
});
