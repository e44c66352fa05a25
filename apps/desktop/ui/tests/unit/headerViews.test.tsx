import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CredentialPromptDialog } from '@/credentials/CredentialPromptDialog';
import { SettingsButton } from '@/header/EndButtons';
import { useCredentialsStore, useUpdateStatusStore, type UpdateStatus } from '@/stores';
import type { SiteCredential } from '@/types';
import { installFakeBridge, uninstallFakeBridge } from '../support/fakeBridge';

const initialCredentials = useCredentialsStore.getState();
beforeEach(() => {
  useCredentialsStore.setState(initialCredentials, true);
  installFakeBridge(window);
});
afterEach(() => {
  uninstallFakeBridge(window);
  vi.restoreAllMocks();
});

describe('the settings button', () => {
  it.each([
    ['idle', false],
    ['checking', false],
    ['downloading', false],
    ['ready', true],
    ['installing', false],
    ['error', false],
  ] as Array<[UpdateStatus, boolean]>)('with the update status %s shows the dot: %s', (status, shown) => {
    act(() => useUpdateStatusStore.getState().setStatus(status));
    render(<SettingsButton />);
    expect(screen.queryByRole('img', { name: 'Update' }) !== null).toBe(shown);
  });
});

const saved = (id: string, fields: Partial<SiteCredential> = {}): SiteCredential => ({
  id,
  domain: 'example.com',
  protocol: 'any',
  username: `user-${id}`,
  password: 'secret',
  enabled: true,
  created_at: '2026-01-01T00:00:00Z',
  last_used_at: null,
  notes: null,
  ...fields,
});

describe('the login prompt pre-fill', () => {
  const request = { downloadId: 'd1', domain: 'example.com', url: 'https://example.com/f', statusCode: 401 };
  const username = () => (document.getElementById('promptUsername') as HTMLInputElement).value;
  const password = () => (document.getElementById('promptPassword') as HTMLInputElement).value;

  it('runs again when the saved logins change while a request is pending; the password is never filled', async () => {
    render(<CredentialPromptDialog />);
    act(() => useCredentialsStore.getState().askForLogin(request));
    expect([username(), password()]).toEqual(['', '']);
    expect(screen.getByText('Remember this login')).toBeTruthy();
    act(() => useCredentialsStore.setState({ credentials: [saved('a')] }));
    expect([username(), password()]).toEqual(['user-a', '']);
    expect(screen.getByText('Update saved login')).toBeTruthy();
    expect(screen.getByText('The saved login for this domain did not work. Update it below.')).toBeTruthy();
    act(() => useCredentialsStore.setState({ credentials: [saved('a', { enabled: false })] }));
    expect(username()).toBe('');
    expect(screen.queryByText('Update saved login')).toBeNull();
  });

  it('cancelling resets without saving or retrying', async () => {
    const user = userEvent.setup();
    render(<CredentialPromptDialog />);
    act(() => useCredentialsStore.getState().askForLogin(request));
    await user.type(document.getElementById('promptUsername')!, 'ann');
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(useCredentialsStore.getState().pendingRequest).toBeNull();
    const calls = (window as unknown as { __velmoraCalls: Array<{ name: string }> }).__velmoraCalls.map((c) => c.name);
    expect(calls.filter((n) => ['add_credential', 'update_credential', 'retry_download'].includes(n))).toEqual([]);
  });
});

describe('the login hint in each language', () => {
  it.each([
    ['en', '→'],
    ['fr', '→'],
    ['ar', '←'],
  ])('%s points toward the reading end with %s', async (lang, arrow) => {
    const { default: dictionary } = await import(`@/i18n/locales/${lang}.json`);
    expect(dictionary.newDownload.authHint).toContain(arrow);
  });
});
