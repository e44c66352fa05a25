import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CredentialPromptDialog } from '@/credentials/CredentialPromptDialog';
import { EVENT_BATCH_MS, registerEngineEventListeners } from '@/engine';
import { useCredentialsStore, useDownloadsStore } from '@/stores';
import { NIL_UUID, type Download } from '@/types';
import { fakeCalls, fakeControl, installFakeBridge, uninstallFakeBridge } from '../support/fakeBridge';

// Downloads refused at once by servers that want a login: the engine's events
// through the page's event bridge into the prompt, and the prompt's answers
// back to the engine.

const initial = { credentials: useCredentialsStore.getState(), downloads: useDownloadsStore.getState() };
let teardown: () => void = () => undefined;

beforeEach(() => {
  vi.useFakeTimers();
  useCredentialsStore.setState(initial.credentials, true);
  useDownloadsStore.setState(initial.downloads, true);
  installFakeBridge(window);
  fakeControl().setHidden(false);
  teardown = registerEngineEventListeners();
  for (const level of ['info', 'warn', 'error', 'debug'] as const) vi.spyOn(console, level).mockImplementation(() => undefined);
});
afterEach(() => {
  teardown();
  uninstallFakeBridge(window);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const failed = (id: string, url: string): Download => ({
  id,
  url,
  final_url: null,
  filename: id,
  destination: '/tmp',
  size: null,
  downloaded: 0,
  status: 'failed',
  segments: [],
  queue_id: NIL_UUID,
  category_id: null,
  color: null,
  error: 'HTTP 401',
  speed_limit: null,
  created_at: '2026-01-01T00:00:00Z',
  completed_at: null,
  retry_count: 0,
  cookies: null,
});

const SITES = {
  a: 'https://files.example/a.iso',
  b: 'https://other.example/b.iso',
  c: 'https://files.example/c.iso',
} as const;

async function refuse(...ids: Array<keyof typeof SITES>) {
  for (const id of ids) useDownloadsStore.getState().addDownload(failed(id, SITES[id]));
  await act(async () => {
    for (const id of ids) {
      const domain = new URL(SITES[id]).hostname;
      fakeControl().emit('credential-required', fakeControl().envelope('CredentialRequired', { downloadId: id, domain, url: SITES[id], statusCode: 401 }));
    }
    await vi.advanceTimersByTimeAsync(EVENT_BATCH_MS);
  });
}

const asked = () => screen.queryByRole('dialog')?.textContent?.match(/(files|other)\.example/)?.[0] ?? null;
const retried = () => fakeCalls().filter((c) => c.name === 'retry_download').map((c) => (c.args as { id: string }).id);
const settle = () => act(() => vi.advanceTimersByTimeAsync(0));
const cancel = async () => {
  fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
  await settle();
};

async function signIn(name: string, remember: boolean) {
  fireEvent.change(document.getElementById('promptUsername')!, { target: { value: name } });
  fireEvent.change(document.getElementById('promptPassword')!, { target: { value: 'secret' } });
  if (!remember) fireEvent.click(screen.getByRole('switch'));
  fireEvent.click(screen.getByRole('button', { name: 'Sign in and retry' }));
  await settle();
}

describe('downloads that need a login at once', { timeout: 60_000 }, () => {
  it('are asked for in turn, each after the one before is dismissed', async () => {
    render(<CredentialPromptDialog />);
    await refuse('a', 'b');
    expect(asked()).toBe('files.example');
    await cancel();
    expect(asked()).toBe('other.example');
    await cancel();
    expect(asked()).toBeNull();
    expect(retried()).toEqual([]);
  });

  it.each([
    // A saved login for files.example signs c in too: it is retried, not asked for.
    ['a login remembered', true, ['a', 'c'], 'other.example'],
    // Nothing saved, nothing the engine could sign c in with: c keeps its turn.
    ['a login not remembered', false, ['a'], 'files.example'],
  ])('after %s for the first, the next shown is the next the login does not answer', async (_name, remember, retriedNow, next) => {
    render(<CredentialPromptDialog />);
    await refuse('a', 'c', 'b');
    await signIn('ann', remember);
    expect(retried()).toEqual(retriedNow);
    expect(asked()).toBe(next);
  });

  it('skips a download retried by hand while it waited, and asks again for one refused again', async () => {
    render(<CredentialPromptDialog />);
    await refuse('a', 'b', 'c');
    act(() => useDownloadsStore.getState().updateStatus('b', 'downloading', null));
    await cancel();
    expect(asked()).toBe('files.example');
    expect(useCredentialsStore.getState().pendingRequest?.downloadId).toBe('c');
    await refuse('a');
    await cancel();
    expect(useCredentialsStore.getState().pendingRequest?.downloadId).toBe('a');
  });
});
