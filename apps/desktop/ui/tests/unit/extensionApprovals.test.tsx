import { act, fireEvent, render, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ExtensionOrigin } from '@/bridge/commands';
import * as toast from '@/kit/toast';
import { ExtensionOriginsList } from '@/settings/ExtensionOriginsList';
import { askAboutExtension, resetExtensionNotices, useExtensionOriginsStore } from '@/stores/extensionOriginsStore';
import { installFakeBridge, uninstallFakeBridge } from '../support/fakeBridge';
import { SETTLED_AFTER_MS } from '../support/pageData';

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
  useExtensionOriginsStore.setState({ origins: [], listShown: false });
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

  // Stacked, a newer notice stood in front of the one under the pointer and
  // took the click meant for its Allow.
  it('shows one at a time, in its own corner with buttons that settle; the next once the first is answered', async () => {
    listed = [entry(ours, 'Firefox 153', 'waiting'), entry(stranger, 'Firefox 153', 'waiting')];
    await askAboutExtension({ origin: ours, browser: 'Firefox 153' });
    await askAboutExtension({ origin: stranger, browser: 'Firefox 153' });
    expect(notices().map((n) => n.id)).toEqual([ours]);
    expect(vi.mocked(toast.showToast).mock.calls[0]![2]).toMatchObject({ corner: 'start', settles: true });
    listed = [entry(ours, 'Firefox 153', 'allowed'), entry(stranger, 'Firefox 153', 'waiting')];
    await useExtensionOriginsStore.getState().answer(ours, true);
    expect(notices().map((n) => n.id)).toEqual([ours, stranger]);
    expect(vi.mocked(toast.dismissToast).mock.calls.map(([id]) => id)).toEqual([ours]);
  });

  it('is taken down once its install no longer waits, and shown for a list it could not read', async () => {
    listed = [entry(ours, 'Firefox 153', 'waiting'), entry(stranger, 'Firefox 153', 'waiting')];
    await askAboutExtension({ origin: ours, browser: 'Firefox 153' });
    await askAboutExtension({ origin: stranger, browser: 'Firefox 153' });
    expect(notices().map((n) => n.id)).toEqual([ours]);
    // The stranger gave its place to a newcomer; ours stopped asking and expired.
    listed = [entry(older, 'Firefox 153', 'waiting')];
    await askAboutExtension({ origin: older, browser: 'Firefox 153' });
    expect(vi.mocked(toast.dismissToast).mock.calls.map(([id]) => id)).toEqual([ours]);
    expect(notices().map((n) => n.id)).toEqual([ours, older]);

    vi.mocked(toast.showToast).mockClear();
    listed = [];
    await askAboutExtension({ origin: ours, browser: 'Firefox 153' });
    expect(notices()).toEqual([expect.objectContaining({ id: ours, description: expect.stringContaining('Install 5e0c2a9d….') })]);
  });

  it('shows only the install the program asks about, and none while the list is shown', async () => {
    listed = [entry(ours, 'Firefox 153', 'waiting'), entry(stranger, 'Firefox 153', 'waiting')];
    await askAboutExtension({ origin: stranger, browser: 'Firefox 153' });
    // The stranger's asking reads the list again: ours gets no notice of it.
    expect(notices().map((n) => n.id)).toEqual([stranger]);

    const { unmount } = render(<ExtensionOriginsList />);
    expect(vi.mocked(toast.dismissToast).mock.calls.map(([id]) => id)).toEqual([stranger]);
    await askAboutExtension({ origin: ours, browser: 'Firefox 153' });
    expect(notices().map((n) => n.id)).toEqual([stranger]);
    unmount();
    await askAboutExtension({ origin: ours, browser: 'Firefox 153' });
    expect(notices().map((n) => n.id)).toEqual([stranger, ours]);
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

// Nine installs ask again and again beside ours, and each asking reads the
// list anew. The program once answered each reading in another order (an
// install that gave its place came back at the end): a person who found
// ours and moved to its Allow clicked another install's.
describe('a person answering while nine installs ask beside ours', () => {
  const crowd = Array.from({ length: 9 }, (_, n) => `moz-extension://00000000-0000-4000-8000-${String(n).padStart(12, '0')}`);
  const rows = () => [...document.querySelectorAll<HTMLElement>('[data-extension-origin]')];
  const list = () => document.querySelector<HTMLElement>('[data-extension-origins]')!;
  // Rows just drawn take no click for a moment: the clock is the test's.
  beforeEach(() => vi.useFakeTimers({ shouldAdvanceTime: true }));
  afterEach(() => vi.useRealTimers());
  const waitOutSettling = () => act(() => vi.advanceTimersByTimeAsync(SETTLED_AFTER_MS));

  // Each reading, the install before ours gives way and comes back at the end.
  function churning(): () => ExtensionOrigin[] {
    let order = [...crowd.slice(0, 4), ours, ...crowd.slice(4, 7)];
    let minute = 10;
    return () => {
      const at = order.indexOf(ours);
      const [behind] = order.splice(at - 1 < 0 ? order.length - 1 : at - 1, 1);
      order = [...order, behind!];
      minute += 1;
      return order.map((origin, n) => entry(origin, 'Firefox 153', 'waiting', `2026-12-16T09:${String(n === order.length - 1 ? minute : n).padStart(2, '0')}:00Z`));
    };
  }

  it('lets the Allow under the pointer answer the install its row showed', async () => {
    const reading = churning();
    listed = reading();
    uninstallFakeBridge(window);
    const answered: unknown[] = [];
    installFakeBridge(window, {
      answers: {
        get_extension_origins: { fn: () => (listed = reading()) },
        set_extension_origin: { fn: (args) => void answered.push(args) },
      },
    });
    render(<ExtensionOriginsList />);
    await waitFor(() => expect(rows().length).toBe(8));
    const place = rows().findIndex((row) => plain(row.textContent!).includes('5e0c2a9d…'));
    expect(place).toBeGreaterThanOrEqual(0);

    fireEvent.pointerEnter(list());
    for (const origin of [...crowd, ...crowd]) await act(() => askAboutExtension({ origin, browser: 'Firefox 153' }));
    await waitOutSettling();
    await act(async () => rows()[place]!.querySelector('button')!.click());
    await waitFor(() => expect(answered).toEqual([{ origin: ours, allowed: true }]));

    // Left alone, the rows follow the program's list again.
    fireEvent.pointerLeave(list());
    expect(rows().map((row) => row.dataset.extensionOrigin)).toEqual(listed.map((o) => o.origin));
  });

  it('keeps in place a row whose install left, without buttons, and says so when an Allow comes too late', async () => {
    listed = [entry(stranger, 'Firefox 153', 'waiting', '2026-12-16T09:00:00Z'), entry(ours, 'Firefox 153', 'waiting')];
    uninstallFakeBridge(window);
    installFakeBridge(window, {
      answers: {
        get_extension_origins: { fn: () => listed },
        set_extension_origin: { fn: () => Promise.reject(new Error(`Invalid operation: Unknown extension origin: ${stranger}`)) },
      },
    });
    render(<ExtensionOriginsList />);
    await waitFor(() => expect(rows().length).toBe(2));
    fireEvent.pointerEnter(list());
    await waitOutSettling();
    const allowStranger = rows()[0]!.querySelector('button')!;
    // Set aside for a newcomer since the rows were drawn.
    listed = [entry(ours, 'Firefox 153', 'waiting'), entry(older, 'Firefox 153', 'waiting', '2026-12-16T09:50:00Z')];
    await act(async () => allowStranger.click());
    await waitFor(() => expect(rows().map((row) => [row.dataset.extensionOrigin, row.dataset.state])).toEqual([
      [stranger, 'gone'],
      [ours, 'waiting'],
      [older, 'waiting'],
    ]));
    // Its buttons' room stays, with nothing in it to click.
    expect([...rows()[0]!.querySelectorAll('button')].map((b) => [b.disabled, b.getAttribute('aria-hidden'), b.className.includes('invisible')])).toEqual([
      [true, 'true', true],
      [true, 'true', true],
    ]);
    expect(vi.mocked(toast.showToast).mock.calls.map(([kind, title]) => [kind, plain(title)])).toEqual([
      ['warning', 'Install 9b1d7c44… no longer waits for an answer: nothing was changed. It is listed again once it asks again.'],
    ]);
  });
});
