import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { editedCredential, EMPTY_LOGIN_FORM, lastUsedDate, newCredential, protocolChoices } from '@/settings/credentialRecord';
import { FORM_REVEAL_MARK, useSettingsDraft } from '@/settings/draftStore';
import { SettingsDialog } from '@/settings/SettingsDialog';
import { useCredentialsStore, useSettingsStore, useUiStore } from '@/stores';
import type { SiteCredential } from '@/types';
import { fakeCalls, installFakeBridge, uninstallFakeBridge, type FakeBridgeConfig } from '../support/fakeBridge';
import { NoLayoutObserver } from '../support/noLayoutObserver';

const initial = { credentials: useCredentialsStore.getState(), ui: useUiStore.getState(), draft: useSettingsDraft.getState() };

const stored: SiteCredential = {
  id: '3f2a1b4c-5d6e-4f70-8a9b-0c1d2e3f4a5b',
  domain: 'files.example.com',
  protocol: 'HTTPS',
  username: 'ana',
  password: 's3cret',
  enabled: true,
  created_at: '2026-01-02T03:04:05.678Z',
  last_used_at: '2026-03-04T05:06:07Z',
  notes: null,
};

beforeEach(() => {
  vi.stubGlobal('ResizeObserver', NoLayoutObserver);
  vi.useFakeTimers();
  useCredentialsStore.setState(initial.credentials, true);
  useUiStore.setState(initial.ui, true);
  useSettingsDraft.setState(initial.draft, true);
  for (const level of ['info', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => undefined);
});
afterEach(() => {
  uninstallFakeBridge(window);
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('login records', () => {
  it('makes a new login with a v4 id, a millisecond time, no last use and trimmed domain', () => {
    const record = newCredential({ ...EMPTY_LOGIN_FORM, domain: ' A.com ', username: 'u', password: 'p' });
    expect(record.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(record.created_at).toMatch(/\.\d{3}Z$/);
    expect(record).toMatchObject({ domain: 'A.com', last_used_at: null, notes: null, protocol: 'https', enabled: true });
  });

  it('keeps id, creation, last use and an unusual protocol when editing', () => {
    const record = editedCredential(stored, { domain: 'files.example.com', protocol: 'HTTPS', username: 'bo', password: 'x', notes: 'n', enabled: false });
    expect(record).toEqual({ ...stored, username: 'bo', password: 'x', notes: 'n', enabled: false });
  });

  it.each([
    ['https', ['https', 'http', 'ftp']],
    ['any', ['https', 'http', 'ftp', 'any']],
    ['HTTPS', ['https', 'http', 'ftp', 'HTTPS']],
  ])('offers for a stored %s: %j', (protocol, offered) => {
    expect(protocolChoices(protocol)).toEqual(offered);
  });

  it.each([
    [null, false],
    ['yesterday', false],
    ['2026-03-04T05:06:07Z', true],
  ])('shows a last use of %s: %s', (text, shown) => {
    expect(lastUsedDate(text, 'en') !== null).toBe(shown);
  });

  it.each(['en', 'fr', 'ar'])('writes a last use in %s in Latin digits, as every other date', (language) => {
    const shown = lastUsedDate('2026-03-04T12:06:07Z', language) ?? '';
    expect(shown).toMatch(/2026/);
    expect(shown).not.toMatch(/[\u0660-\u0669\u06F0-\u06F9]/);
  });
});

async function openLogins(config: FakeBridgeConfig) {
  installFakeBridge(window, config);
  await act(() => useSettingsStore.getState().loadFromBackend());
  render(<SettingsDialog />);
  act(() => useUiStore.getState().setShowSettingsDialog(true));
  await act(() => vi.advanceTimersByTimeAsync(0));
  fireEvent.click(screen.getByRole('button', { name: 'Saved logins' }));
}
const sent = (name: string) => fakeCalls().filter((c) => c.name === name).map((c) => c.args.credential as SiteCredential);

describe('the saved-logins tab', { timeout: 120_000 }, () => {
  it('sends an edit with the loaded identity and times', async () => {
    await openLogins({ answers: { get_credentials: { value: [stored] } } });
    fireEvent.click(screen.getByRole('button', { name: 'Edit' }));
    expect(screen.getByText('Edit login')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Username'), { target: { value: 'bo' } });
    fireEvent.click(screen.getByRole('button', { name: 'Update login' }));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(sent('update_credential')).toEqual([{ ...stored, username: 'bo' }]);
  });

  it('keeps the form after a refused addition', async () => {
    await openLogins({ answers: { add_credential: { error: 'Database error: locked' } } });
    fireEvent.click(screen.getByRole('button', { name: 'Add login' }));
    fireEvent.change(screen.getByLabelText('Domain'), { target: { value: 'a.com' } });
    fireEvent.change(screen.getByLabelText('Username'), { target: { value: 'u' } });
    fireEvent.change(screen.getByLabelText('Password'), { target: { value: 'p' } });
    fireEvent.click(within(screen.getByTestId('login-form')).getByRole('button', { name: 'Save login' }));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(screen.getByTestId('login-form')).toBeTruthy();
    expect((screen.getByLabelText('Domain') as HTMLInputElement).value).toBe('a.com');
    expect(console.error).toHaveBeenCalledWith('Failed to save credential:', 'Database error: locked');
  });

  it('hides every password and empties the form password when the dialog closes', async () => {
    await openLogins({ answers: { get_credentials: { value: [stored] } } });
    fireEvent.click(screen.getByRole('button', { name: 'Add login' }));
    fireEvent.change(screen.getByLabelText('Domain'), { target: { value: 'keep.com' } });
    fireEvent.change(screen.getByLabelText('Password'), { target: { value: 'typed' } });
    fireEvent.click(screen.getByTestId('form-reveal'));
    fireEvent.click(screen.getByTestId('login-reveal'));
    expect(screen.getByTestId('login-secret').textContent).toContain('s3cret');
    act(() => useUiStore.getState().setShowSettingsDialog(false));
    const draft = useSettingsDraft.getState();
    expect(draft.revealed.has(FORM_REVEAL_MARK) || draft.revealed.has(stored.id)).toBe(false);
    expect(draft.login.fields).toMatchObject({ domain: 'keep.com', password: '' });
  });
});
