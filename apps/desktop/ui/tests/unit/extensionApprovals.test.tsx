import { render, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ExtensionOrigin } from '@/bridge/commands';
import * as toast from '@/kit/toast';
import { ExtensionOriginsList } from '@/settings/ExtensionOriginsList';
import { askAboutExtension, resetExtensionNotices, useExtensionOriginsStore } from '@/stores/extensionOriginsStore';
import { installFakeBridge, uninstallFakeBridge } from '../support/fakeBridge';

// Firefox installs that ask to use the program: the notice and the list say
// what tells one install from another, so that a user can keep out an
// extension that is not ours, and the notices follow the program's list of
// waiting installs (which expire, or give way to newcomers).

const ours = 'moz-extension://5e0c2a9d-7f41-4b6e-9a3c-1d2e3f405162';
const stranger = 'moz-extension://9b1d7c44-2a6e-4f0b-8c3d-5e6f70819203';
const older = 'moz-extension://00000000-0000-4000-8000-000000000000';
const entry = (origin: string, browser: string, state: ExtensionOrigin['state'], asked_at = '2026-12-16T09:30:00Z'): ExtensionOrigin => ({
  origin,
  browser,
  state,
  asked_at,
});
const plain = (text: string) => text.replace(/[\u2066-\u2069]/g, '');
const time = (iso: string) => new Date(iso).toLocaleString('en-u-nu-latn');

let listed: ExtensionOrigin[] = [];
beforeEach(() => {
  listed = [];
  resetExtensionNotices();
  useExtensionOriginsStore.setState({ origins: [] });
  installFakeBridge(window, { answers: { get_extension_origins: { fn: () => listed } } });
  vi.spyOn(toast, 'showToast').mockImplementation(() => undefined);
  vi.spyOn(toast, 'dismissToast').mockImplementation(() => undefined);
});
afterEach(() => {
  uninstallFakeBridge(window);
  vi.restoreAllMocks();
});

const notices = () =>
  vi.mocked(toast.showToast).mock.calls.map(([, title, options]) => ({ id: options?.id, title, description: plain(String(options?.description)) }));

describe('the notice of an install that asks', () => {
  it.each<[string, ExtensionOrigin[], string[]]>([
    ['the only Firefox install', [entry(ours, 'Firefox 153', 'waiting')], [`Install 5e0c2a9d…, first asked ${time('2026-12-16T09:30:00Z')}.`]],
    [
      'a second install of the browser',
      [entry(older, 'Firefox 140', 'allowed'), entry(ours, 'Firefox 153', 'waiting')],
      [`Install 5e0c2a9d…, first asked ${time('2026-12-16T09:30:00Z')}.`, 'Another Firefox install has asked too'],
    ],
  ])('names its UUID in short and when it first asked, for %s', async (_name, origins, says) => {
    listed = origins;
    await askAboutExtension({ origin: ours, browser: 'Firefox 153' });
    const [notice] = notices();
    expect(notice?.title).toBe('Firefox 153: an extension asks to use Velmora Downloader');
    for (const text of says) expect(notice?.description).toContain(text);
    if (says.length === 1) expect(notice?.description).not.toContain('Another');
  });

  it('is taken down once its install no longer waits, and shown for a list it could not read', async () => {
    listed = [entry(ours, 'Firefox 153', 'waiting'), entry(stranger, 'Firefox 153', 'waiting')];
    await askAboutExtension({ origin: stranger, browser: 'Firefox 153' });
    expect(notices().map((n) => n.id)).toEqual([ours, stranger]);
    // The stranger gave its place to a newcomer; ours stopped asking and expired.
    listed = [entry(older, 'Firefox 153', 'waiting')];
    await askAboutExtension({ origin: older, browser: 'Firefox 153' });
    expect(vi.mocked(toast.dismissToast).mock.calls.map(([id]) => id)).toEqual([ours, stranger]);

    vi.mocked(toast.showToast).mockClear();
    listed = [];
    await askAboutExtension({ origin: ours, browser: 'Firefox 153' });
    expect(notices()).toEqual([expect.objectContaining({ id: ours, description: expect.stringContaining('Install 5e0c2a9d….') })]);
  });
});

describe('the list of installs in Settings → Extensions', () => {
  it('lists every install with what tells it apart, and warns where a browser has two', async () => {
    listed = [
      entry(ours, 'Firefox 153', 'waiting', '2026-12-16T09:30:00Z'),
      entry(stranger, 'Firefox 153', 'waiting', '2026-12-16T09:45:00Z'),
      entry(older, 'Firefox 140', 'denied', '2026-11-02T18:00:00Z'),
    ];
    render(<ExtensionOriginsList />);
    await waitFor(() => expect(document.querySelectorAll('[data-extension-origin]')).toHaveLength(3));
    const rows = [...document.querySelectorAll<HTMLElement>('[data-extension-origin]')].map((row) => ({
      origin: row.dataset.extensionOrigin,
      facts: plain(row.querySelector('[data-install-facts]')!.textContent!),
      warned: row.querySelector('[data-install-sibling]') !== null,
      buttons: [...row.querySelectorAll('button')].map((b) => b.textContent),
    }));
    expect(rows).toEqual([
      { origin: ours, facts: `Install 5e0c2a9d…, first asked ${time('2026-12-16T09:30:00Z')}.`, warned: true, buttons: ['Allow', 'Deny'] },
      { origin: stranger, facts: `Install 9b1d7c44…, first asked ${time('2026-12-16T09:45:00Z')}.`, warned: true, buttons: ['Allow', 'Deny'] },
      { origin: older, facts: `Install 00000000…, first asked ${time('2026-11-02T18:00:00Z')}.`, warned: true, buttons: ['Allow'] },
    ]);
    expect(document.querySelector(`[data-extension-origin="${ours}"] [data-install-facts]`)!.getAttribute('title')).toBe(ours);
  });
});
