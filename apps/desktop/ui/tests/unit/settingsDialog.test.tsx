import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as toast from '@/kit/toast';
import { showToast } from '@/kit/toast';
import { useSettingsDraft } from '@/settings/draftStore';
import { SettingsDialog } from '@/settings/SettingsDialog';
import { installToastFilter } from '@/settings/toastFilter';
import { useCategoriesStore, useCredentialsStore, useSettingsStore, useUiStore } from '@/stores';
import { fakeCalls, installFakeBridge, uninstallFakeBridge, type FakeBridgeConfig } from '../support/fakeBridge';
import { NoLayoutObserver } from '../support/noLayoutObserver';

const initial = {
  settings: useSettingsStore.getState(),
  categories: useCategoriesStore.getState(),
  credentials: useCredentialsStore.getState(),
  ui: useUiStore.getState(),
  draft: useSettingsDraft.getState(),
};
let toasts: Array<[string, string, string | undefined]>;

beforeEach(() => {
  vi.stubGlobal('ResizeObserver', NoLayoutObserver);
  vi.useFakeTimers();
  for (const [store, state] of [
    [useSettingsStore, initial.settings],
    [useCategoriesStore, initial.categories],
    [useCredentialsStore, initial.credentials],
    [useUiStore, initial.ui],
    [useSettingsDraft, initial.draft],
  ] as const)
    (store as unknown as { setState: (s: unknown, r: boolean) => void }).setState(state, true);
  toasts = [];
  vi.spyOn(toast, 'showToast').mockImplementation((kind, title, options = {}) => {
    toasts.push([kind, title, options.description]);
    return undefined;
  });
  for (const level of ['info', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => undefined);
});
afterEach(() => {
  uninstallFakeBridge(window);
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const settle = () => act(() => vi.advanceTimersByTimeAsync(0));

async function openDialog(config: FakeBridgeConfig = {}) {
  installFakeBridge(window, config);
  await act(() => useSettingsStore.getState().loadFromBackend());
  const view = render(<SettingsDialog />);
  act(() => useUiStore.getState().setShowSettingsDialog(true));
  await settle();
  return view;
}

const tab = (name: string) => fireEvent.click(screen.getByRole('button', { name }));
const save = () => screen.getByRole('button', { name: 'Save' });
const field = (testId: string) => screen.getByTestId(testId) as HTMLInputElement;
const settingsSent = () => fakeCalls().filter((c) => c.name === 'update_settings').map((c) => c.args.settings as Record<string, unknown>);

describe('Save and Cancel', { timeout: 120_000 }, () => {
  it('saves, closes and keeps the tab', async () => {
    await openDialog();
    tab('Advanced');
    fireEvent.click(screen.getByTestId('dev-mode'));
    fireEvent.click(save());
    await settle();
    expect(useUiStore.getState().showSettingsDialog).toBe(false);
    expect(useSettingsDraft.getState().tab).toBe('advanced');
    expect(useSettingsStore.getState().settings.dev_mode).toBe(true);
    expect(settingsSent().at(-1)).toMatchObject({ dev_mode: true });
  });

  it('keeps the dialog open with its changes when the engine refuses the record', async () => {
    await openDialog({ answers: { update_settings: { error: 'invalid value: integer `-3`' } } });
    fireEvent.change(field('max-retries'), { target: { value: '7' } });
    fireEvent.click(save());
    await settle();
    expect(useUiStore.getState().showSettingsDialog).toBe(true);
    expect(useSettingsDraft.getState().changed).toBe(true);
    expect(useSettingsDraft.getState().saving).toBe(false);
    expect(toasts).toContainEqual(['error', 'Could not save the settings', 'invalid value: integer `-3`']);
    expect(console.warn).toHaveBeenCalledWith('Backend settings sync failed:', 'invalid value: integer `-3`');
    expect(useSettingsStore.getState().settings.max_retries).toBe(7);
  });

  it('goes back to the first tab and the stored record on Cancel', async () => {
    await openDialog();
    tab('Advanced');
    fireEvent.click(screen.getByTestId('dev-mode'));
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(useUiStore.getState().showSettingsDialog).toBe(false);
    expect(useSettingsDraft.getState()).toMatchObject({ tab: 'downloads', changed: false });
    expect(useSettingsDraft.getState().copy.dev_mode).toBe(false);
    expect(settingsSent()).toEqual([]);
  });

  it('keeps a theme chosen before Cancel', async () => {
    await openDialog();
    tab('Appearance');
    fireEvent.click(screen.getByRole('button', { name: 'Dark' }));
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(useSettingsStore.getState().settings.theme).toBe('dark');
    expect(settingsSent().at(-1)).toMatchObject({ theme: 'dark' });
  });

  it('keeps Save enabled after a switch is changed and changed back', async () => {
    await openDialog();
    expect(save().hasAttribute('disabled')).toBe(true);
    fireEvent.click(screen.getByRole('switch', { name: 'Remember last used path' }));
    fireEvent.click(screen.getByRole('switch', { name: 'Remember last used path' }));
    expect(save().hasAttribute('disabled')).toBe(false);
  });
});

describe('the working copy follows the stores while open', { timeout: 120_000 }, () => {
  it('keeps edited keys when the store record changes', async () => {
    await openDialog();
    fireEvent.change(field('max-concurrent'), { target: { value: '8' } });
    act(() => useSettingsStore.getState().updateSettings({ max_concurrent_downloads: 2, default_segments: 12 }));
    expect(useSettingsDraft.getState().copy).toMatchObject({ max_concurrent_downloads: 8, default_segments: 12 });
  });

  it('adds, drops and keeps category paths as the categories change', async () => {
    await openDialog();
    const [music, videos] = [...useCategoriesStore.getState().categories.values()];
    act(() => useSettingsDraft.getState().editPath(music.id, '/typed'));
    act(() => {
      useCategoriesStore.getState().updateCategory(videos.id, { customPath: '/videos' });
      useCategoriesStore.getState().addCategory({ id: 'f0000000-0000-4000-8000-000000000002', name: 'New', icon: 'folder', color: '#111111', extensions: [] });
    });
    act(() => useCategoriesStore.getState().removeCategory(videos.id));
    const paths = useSettingsDraft.getState().paths;
    expect(paths[music.id]).toBe('/typed');
    expect(paths['f0000000-0000-4000-8000-000000000002']).toBe('');
    expect(videos.id in paths).toBe(false);
  });

  it('writes a reset category path as no path on Save', async () => {
    const [music] = [...useCategoriesStore.getState().categories.values()];
    useCategoriesStore.getState().updateCategory(music.id, { customPath: '/music' });
    await openDialog();
    tab('Categories');
    fireEvent.click(screen.getAllByRole('button', { name: 'Reset to default' })[0]);
    fireEvent.click(save());
    await settle();
    expect(useCategoriesStore.getState().categories.get(music.id)?.customPath).toBeUndefined();
  });
});

describe('the proxy and temporary-storage records on Save', { timeout: 120_000 }, () => {
  it('drops an emptied bypass list and keeps manual addresses after choosing "none"', async () => {
    await openDialog({ settings: { proxy: { mode: 'manual', http_proxy: 'http://p:8080', https_proxy: null, no_proxy: 'localhost', username: null, password: null } } });
    tab('Proxy');
    fireEvent.change(field('proxy-no_proxy'), { target: { value: '' } });
    fireEvent.click(screen.getByRole('radio', { name: /No proxy/ }));
    fireEvent.click(save());
    await settle();
    const proxy = settingsSent().at(-1)?.proxy as Record<string, unknown>;
    expect(proxy).toMatchObject({ mode: 'none', http_proxy: 'http://p:8080' });
    expect('no_proxy' in proxy).toBe(false);
  });

  it('shows "Use system proxy" for a record without a proxy', async () => {
    await openDialog({ settings: { proxy: undefined } });
    tab('Proxy');
    expect(screen.getByRole('radio', { name: /Use system proxy/ }).getAttribute('aria-checked')).toBe('true');
  });

  it('keeps an unknown temporary-storage mode until a card is chosen', async () => {
    await openDialog({ settings: { temp_storage: { mode: 'ramdisk', custom_path: '/r' } } });
    expect(screen.getAllByRole('radio').filter((r) => r.getAttribute('aria-checked') === 'true')).toEqual([]);
    fireEvent.change(field('max-retries'), { target: { value: '1' } });
    fireEvent.click(save());
    await settle();
    expect(settingsSent().at(-1)?.temp_storage).toEqual({ mode: 'ramdisk', custom_path: '/r' });
  });
});

describe('the toast filter', () => {
  beforeEach(() => {
    vi.mocked(toast.showToast).mockRestore();
    installToastFilter();
  });

  const kinds = ['success', 'error', 'info'] as const;
  it.each([
    ['toast_show_success', 'success'],
    ['toast_show_error', 'error'],
    ['toast_show_info', 'info'],
  ] as const)('with %s off drops only %s toasts', (key, dropped) => {
    useSettingsStore.getState().updateSettings({ [key]: false });
    for (const kind of kinds) expect(showToast(kind, 'x') === undefined).toBe(kind === dropped);
  });

  it.each([
    ['the loading toast', 'loading', {}],
    ['"update ready"', 'info', { always: true }],
    ['the finishing action warning', 'info', { always: true }],
  ] as const)('keeps %s with info messages off', (_name, kind, options) => {
    useSettingsStore.getState().updateSettings({ toast_show_info: false, toast_show_success: false, toast_show_error: false });
    expect(showToast(kind, 'x', options)).not.toBeUndefined();
  });
});
