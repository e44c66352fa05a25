import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { forgetAppVersion, getAppVersion } from '@/about/appVersion';
import * as toast from '@/kit/toast';
import { useSettingsStore } from '@/stores/settingsStore';
import { useUpdateStatusStore } from '@/stores/updateStatusStore';
import { autoUpdateCheck, CHECK_INTERVAL_MS, stopAutoUpdateCheck } from '@/update/autoUpdateCheck';
import { forgetSystemManaged } from '@/update/systemInstall';
import { checkForUpdate, installUpdateWithToast, resetUpdateFlow } from '@/update/updateFlow';
import { fakeCalls, fakeControl, installFakeBridge, uninstallFakeBridge, type FakeBridgeConfig } from '../support/fakeBridge';

const initialSettings = useSettingsStore.getState();
let toasts: Array<{ kind: string; title: string; options: toast.ToastOptions }>;

beforeEach(() => {
  vi.useFakeTimers();
  resetUpdateFlow();
  forgetSystemManaged();
  forgetAppVersion();
  useUpdateStatusStore.setState({ status: 'idle', version: null });
  useSettingsStore.setState(initialSettings, true);
  toasts = [];
  vi.spyOn(toast, 'showToast').mockImplementation((kind, title, options = {}) => {
    toasts.push({ kind, title, options });
    return options.id ?? toasts.length;
  });
  vi.spyOn(toast, 'dismissToast').mockImplementation(() => undefined);
  for (const level of ['info', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => undefined);
});
afterEach(() => {
  stopAutoUpdateCheck();
  uninstallFakeBridge(window);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const checks = () => fakeCalls().filter((c) => c.name === 'updater:check').length;
const status = () => useUpdateStatusStore.getState();
const offer = (version: unknown): FakeBridgeConfig => ({ updater: { update: { version } } });

describe('the timed update check', () => {
  it('checks nothing before 3 s, once at 3 s, then once a day', async () => {
    installFakeBridge(window, { updater: { update: null } });
    await autoUpdateCheck();
    await vi.advanceTimersByTimeAsync(2_999);
    expect(checks()).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(checks()).toBe(1);
    expect(status().status).toBe('current');
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS);
    expect(checks()).toBe(2);
    expect(toasts).toEqual([]);
  });

  it.each(['ready', 'installing', 'checking', 'downloading'] as const)('skips while the status is %s', async (busy) => {
    installFakeBridge(window, { updater: { update: null } });
    useUpdateStatusStore.setState({ status: busy, version: '9.9.9' });
    await autoUpdateCheck();
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS + 3_000);
    expect(checks()).toBe(0);
  });

  it('announces a found update with its install action, which no setting hides', async () => {
    installFakeBridge(window, offer('v2.0.0'));
    await autoUpdateCheck();
    await vi.advanceTimersByTimeAsync(3_000);
    expect(status()).toMatchObject({ status: 'ready', version: '2.0.0' });
    expect(toasts).toHaveLength(1);
    expect(toasts[0]).toMatchObject({
      kind: 'info',
      title: 'Version 2.0.0 is ready',
      options: { description: 'Restart the app to finish updating.', duration: Infinity, always: true },
    });
    expect(toasts[0].options.action?.label).toBe('Restart to update');
  });

  it('stops both timers when the setting turns off', async () => {
    installFakeBridge(window, { updater: { update: null } });
    await autoUpdateCheck();
    useSettingsStore.getState().updateSettings({ auto_check_updates: false });
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS * 2);
    expect(checks()).toBe(0);
  });

  it('stays idle outside the shell', async () => {
    await autoUpdateCheck();
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS * 2);
    expect(status()).toMatchObject({ status: 'idle', version: null });
  });
});

describe('a check and an install', () => {
  it.each([
    ['no update', { updater: { update: null } }, 'current', null],
    ['a version that is not text', offer(200), 'error', null],
    ['a failing check', { answers: { 'updater:check': { error: 'offline' } } }, 'error', null],
    ['"v1.2.3"', offer('v1.2.3'), 'ready', '1.2.3'],
  ] as const)('%s ends at %s', async (_name, config, end, version) => {
    installFakeBridge(window, config as FakeBridgeConfig);
    await checkForUpdate();
    expect(status()).toEqual(expect.objectContaining({ status: end, version }));
  });

  it('leaves a managed installation alone', async () => {
    installFakeBridge(window, { ...offer('2.0.0'), systemInstall: true });
    expect(await checkForUpdate()).toBe(false);
    expect(checks()).toBe(0);
    expect(status().status).toBe('idle');
  });

  it('after a failed background download still gets ready, and installs in one step', async () => {
    installFakeBridge(window, { updater: { update: { version: '2.0.0' }, downloadError: 'disk full' } });
    expect(await checkForUpdate()).toBe(true);
    expect(status().status).toBe('ready');
    fakeControl().exits.length = 0;
    // The install then downloads and installs together; its own failure is the fake's download error.
    await installUpdateWithToast();
    const names = fakeCalls().map((c) => c.name);
    expect(names).toContain('updater:download_and_install');
    expect(names).not.toContain('updater:install');
  });

  it('installs a downloaded update and relaunches', async () => {
    installFakeBridge(window, offer('2.0.0'));
    await checkForUpdate();
    void installUpdateWithToast();
    await vi.advanceTimersByTimeAsync(0);
    const names = fakeCalls().map((c) => c.name);
    expect(names.slice(names.indexOf('updater:install'))).toEqual(['updater:install', 'process:restart']);
    expect(status()).toMatchObject({ status: 'installing', version: '2.0.0' });
  });

  it('shows a failed install in place of the progress message and clears the version', async () => {
    installFakeBridge(window, { updater: { update: { version: '2.0.0' }, installError: 'bad signature' } });
    await checkForUpdate();
    await installUpdateWithToast();
    expect(status()).toEqual(expect.objectContaining({ status: 'error', version: null }));
    const [loading, failed] = toasts;
    expect(loading).toMatchObject({ kind: 'loading', title: 'Installing the update…', options: { always: true } });
    expect(failed).toMatchObject({
      kind: 'error',
      title: 'The update could not be installed. It will try again next time the app opens.',
      options: { id: 1 },
    });
  });
});

describe('the version', () => {
  it.each([
    ['a failing lookup', { answers: { 'app:version': { error: 'no' } } }, '1.0.0'],
    ['the shell', {}, '1.0.0'],
    ['a shell of another version', { answers: { 'app:version': { value: '2.1.0' } } }, '2.1.0'],
  ] as const)('from %s is asked once and kept', async (_name, config, version) => {
    installFakeBridge(window, config as FakeBridgeConfig);
    const answers = await Promise.all([getAppVersion(), getAppVersion()]);
    expect(await getAppVersion()).toBe(version);
    expect(answers).toEqual([version, version]);
    expect(fakeCalls().filter((c) => c.name === 'app:version')).toHaveLength(1);
  });

  it('is 1.0.0 outside the shell', async () => {
    expect(await getAppVersion()).toBe('1.0.0');
  });
});
