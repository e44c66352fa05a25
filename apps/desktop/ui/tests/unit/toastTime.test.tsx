import { act, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PageToaster } from '@/app/PageToaster';
import type { ExtensionOrigin } from '@/bridge/commands';
import { DeveloperConsole } from '@/console/DeveloperConsole';
import { dismissToast, showToast, TOAST_DURATION_MS } from '@/kit/toast';
import { TURN_CHANGE_MS } from '@/kit/toastTurns';
import { askAboutExtension, resetExtensionNotices, useExtensionOriginsStore } from '@/stores/extensionOriginsStore';
import { installFakeBridge, uninstallFakeBridge } from '../support/fakeBridge';

// A toast leaves after its time unless the pointer holds its stack open,
// whatever else stands in the page: two installs' approval notices (one
// shown, in its own corner, one waiting its turn) and the developer console.
// A completion stood 92 s while the pointer rested on the notice over the
// console, until its × was clicked.

const waiting = (n: number): ExtensionOrigin => ({
  origin: `moz-extension://00000000-0000-4000-8000-00000000000${n}`,
  browser: 'Firefox 153',
  state: 'waiting',
  asked_at: '2026-12-16T09:30:00Z',
});

beforeEach(() => {
  vi.useFakeTimers();
  resetExtensionNotices();
  useExtensionOriginsStore.setState({ origins: [], listShown: false });
  installFakeBridge(window, { answers: { get_extension_origins: { value: [waiting(1), waiting(2)] } } });
});
afterEach(() => {
  act(() => dismissToast());
  uninstallFakeBridge(window);
  vi.useRealTimers();
});

const standing = () =>
  [...document.querySelectorAll('[data-sonner-toast]:not([data-removed="true"])')].map((t) => t.querySelector('[data-title]')?.textContent);
const COMPLETED = 'Download complete: a.zip';
const theToast = () => [...document.querySelectorAll('[data-sonner-toast]')].find((t) => t.textContent?.includes(COMPLETED))!;
const theNotice = () => [...document.querySelectorAll('[data-sonner-toast]')].find((t) => t.textContent?.includes('Firefox 153'))!;

async function pageWithNoticesAndConsole() {
  render(
    <>
      <DeveloperConsole collapsed={false} onToggleCollapsed={() => undefined} />
      <PageToaster />
    </>,
  );
  await act(async () => {
    await askAboutExtension({ origin: waiting(1).origin, browser: 'Firefox 153' });
    await askAboutExtension({ origin: waiting(2).origin, browser: 'Firefox 153' });
  });
  act(() => void showToast('success', COMPLETED));
  await act(() => vi.advanceTimersByTimeAsync(0));
  expect(standing()).toEqual(expect.arrayContaining([COMPLETED, 'Firefox 153: an extension asks to use Velmora Downloader']));
}

const passes = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

describe("a toast's time, with approval notices waiting and the console open", () => {
  it.each<[string, () => Element | null]>([
    ['nowhere', () => null],
    ['on the approval notice', theNotice],
    ['on the console', () => document.querySelector('[data-testid="console-body"]')],
  ])('runs out with the pointer resting %s', async (_where, under) => {
    await pageWithNoticesAndConsole();
    const place = under();
    if (place) fireEvent.mouseMove(place);
    await passes(TOAST_DURATION_MS + TURN_CHANGE_MS);
    expect(standing()).not.toContain(COMPLETED);
    // The notices wait for an answer.
    expect(standing()).toContain('Firefox 153: an extension asks to use Velmora Downloader');
  });

  it('stands still while the pointer holds the toast, and runs on once it moves to the notice', async () => {
    await pageWithNoticesAndConsole();
    await passes(1_000);
    fireEvent.mouseMove(theToast());
    await passes(60_000);
    expect(standing()).toContain(COMPLETED);
    fireEvent.mouseMove(theNotice());
    await passes(TOAST_DURATION_MS - 1_000 - 100);
    expect(standing()).toContain(COMPLETED);
    await passes(200);
    expect(standing()).not.toContain(COMPLETED);
  });
});
