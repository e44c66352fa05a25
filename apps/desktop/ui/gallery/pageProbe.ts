// The real page, built into the browser tests' bundle with its stores and
// hand-over slots reachable from Playwright, so that a test can see what a
// key press or an event changed and what no dialog has taken yet.
// dist/ never contains it.
import '@/app/main';
import { translate } from '@/i18n/i18n';
import { pendingBatchUrls, pendingCookies, pendingDialogUrls, pendingMediaInfo, pendingReferrer } from '@/intake/slots';
import { useCategoriesStore, useDownloadsStore, useQueuesStore, useSettingsStore, useUiStore } from '@/stores';

/** Reads a slot without emptying it. */
function peek<T>(slot: { take(): T; set(value: T): void }): T {
  const value = slot.take();
  slot.set(value);
  return value;
}

const probe = {
  ui: useUiStore,
  downloads: useDownloadsStore,
  queues: useQueuesStore,
  categories: useCategoriesStore,
  settings: useSettingsStore,
  translate,
  slots: () => ({
    dialogUrls: peek(pendingDialogUrls),
    batchUrls: peek(pendingBatchUrls),
    cookies: peek(pendingCookies),
    referrer: peek(pendingReferrer),
    mediaInfo: peek(pendingMediaInfo),
  }),
};

export type PageProbe = typeof probe;

(window as unknown as { __velmoraProbe: PageProbe }).__velmoraProbe = probe;
