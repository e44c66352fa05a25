import { create } from 'zustand';
import { isDesktopShell, listen } from '@/bridge/client';
import type { ExtensionOrigin } from '@/bridge/commands';
import { PAGE_EVENTS } from '@/bridge/contract';
import { engine } from '@/bridge/engine';
import { detailDate } from '@/downloads/detailsFormats';
import { currentLanguage, translate } from '@/i18n/i18n';
import { dismissToast, showToast } from '@/kit/toast';
import { leftToRight } from '@/lib/bidi';

// The Firefox installs of the browser extension that asked to use the
// program. Firefox gives every install an address of its own, so the
// program lets one in only once the user has allowed it: a notice asks
// (the program's server raises it when an install starts to wait, at most
// once in a while per install, and the page asks at start about any still
// waiting), and Settings → Extensions lists the answers, which the user may
// change. A waiting install that stops asking stops waiting after a while,
// and a newcomer to a full list takes another's place: each reading of the
// list takes down the notices of installs that no longer wait. While the
// list is shown its rows ask what the notices ask, so no notice stands over
// them.
export interface ExtensionOriginsStore {
  origins: ExtensionOrigin[];
  listShown: boolean;
  load(): Promise<ExtensionOrigin[]>;
  /** The user's answer for the install the row or notice showed; refused when it no longer waits. */
  answer(origin: string, allowed: boolean): Promise<void>;
  showList(shown: boolean): void;
}

/** The install's UUID in short, as the user can compare it with about:debugging. */
export function shortInstallId(origin: string): string {
  return `${origin.replace(/^moz-extension:\/\//, '').slice(0, 8)}…`;
}

/** When the install first asked, in the page's language; empty when unknown. */
export function askedAtText(entry: ExtensionOrigin): string {
  return detailDate(entry.asked_at, currentLanguage()) ?? '';
}

const browserFamily = (browser: string) => browser.replace(/\s+\d+$/, '');

/** Whether another install of the same browser asked too: it may not be ours. */
export function hasSibling(entry: ExtensionOrigin, origins: readonly ExtensionOrigin[]): boolean {
  const family = browserFamily(entry.browser);
  return origins.some((other) => other.origin !== entry.origin && browserFamily(other.browser) === family);
}

/** The facts that tell one install from another, as the notice and the list word them. */
export function installFacts(entry: ExtensionOrigin, origins: readonly ExtensionOrigin[]): { asked: string; sibling: string | null } {
  const id = leftToRight(shortInstallId(entry.origin));
  const time = askedAtText(entry);
  return {
    asked: time ? translate('extensionApproval.asked', { id, time }) : translate('extensionApproval.install', { id }),
    sibling: hasSibling(entry, origins) ? translate('extensionApproval.sibling', { browser: browserFamily(entry.browser) }) : null,
  };
}

// One notice at a time, in its own corner (`corner: 'start'`): stacked, a
// newer one stood in front of the one under the pointer, and a click meant
// for our install's Allow allowed another. The others wait, in the order
// they asked, and each shows once the one before is answered or closed; its
// buttons take no click for a moment (`settles`), as a notice that takes
// another's place must not take the click aimed at the first.
const noticed = new Set<string>();
const queued: ExtensionOrigin[] = [];
let shownNotice: string | null = null;

function showNotice(entry: ExtensionOrigin, origins: readonly ExtensionOrigin[]): void {
  const { listShown } = useExtensionOriginsStore.getState();
  if (listShown) return;
  noticed.add(entry.origin);
  if (shownNotice !== null && shownNotice !== entry.origin) {
    if (!queued.some((q) => q.origin === entry.origin)) queued.push(entry);
    return;
  }
  presentNotice(entry, origins);
}

function presentNotice(entry: ExtensionOrigin, origins: readonly ExtensionOrigin[]): void {
  const { answer } = useExtensionOriginsStore.getState();
  const { origin, browser } = entry;
  const { asked, sibling } = installFacts(entry, origins);
  shownNotice = origin;
  showToast('info', translate('extensionApproval.title', { browser }), {
    id: origin,
    description: [asked, sibling, translate('extensionApproval.description')].filter(Boolean).join(' '),
    duration: Infinity,
    always: true,
    corner: 'start',
    settles: true,
    action: { label: translate('extensionApproval.allow'), onClick: () => void answer(origin, true) },
    cancel: { label: translate('extensionApproval.deny'), onClick: () => void answer(origin, false) },
    // Closed with its × (or taken down): the next install's notice shows.
    onDismiss: () => {
      if (shownNotice !== origin) return;
      noticed.delete(origin);
      shownNotice = null;
      presentNextNotice();
    },
  });
}

function presentNextNotice(): void {
  const next = queued.shift();
  if (!next) return;
  const { origins } = useExtensionOriginsStore.getState();
  presentNotice(origins.find((o) => o.origin === next.origin) ?? next, origins);
}

function takeDownNotices(keep: (origin: string) => boolean): void {
  for (let at = queued.length - 1; at >= 0; at--) {
    if (keep(queued[at].origin)) continue;
    noticed.delete(queued[at].origin);
    queued.splice(at, 1);
  }
  for (const origin of noticed) {
    if (keep(origin)) continue;
    noticed.delete(origin);
    if (shownNotice === origin) shownNotice = null;
    dismissToast(origin);
  }
  if (shownNotice === null) presentNextNotice();
}

const waitingIn = (origins: readonly ExtensionOrigin[]) => (origin: string) => origins.some((o) => o.origin === origin && o.state === 'waiting');

export const useExtensionOriginsStore = create<ExtensionOriginsStore>()((set, get) => ({
  origins: [],
  listShown: false,
  load: async () => {
    if (!isDesktopShell()) return [];
    try {
      const origins = await engine.getExtensionOrigins();
      set({ origins });
      takeDownNotices(waitingIn(origins));
      return origins;
    } catch (error) {
      console.error('[Extensions] Failed to read the extension approvals:', (error as Error).message);
      return get().origins;
    }
  },
  answer: async (origin, allowed) => {
    takeDownNotices((o) => o !== origin);
    let refusal: Error | null = null;
    try {
      await engine.setExtensionOrigin(origin, allowed);
    } catch (error) {
      refusal = error as Error;
    }
    const origins = await get().load();
    if (!refusal) return;
    // Set aside for a newcomer, or gone quiet, since the row or the notice
    // was drawn: the program refused it rather than answer another install.
    if (!origins.some((o) => o.origin === origin)) {
      showToast('warning', translate('extensionApproval.gone', { id: leftToRight(shortInstallId(origin)) }));
    } else {
      showToast('error', translate('extensionApproval.failed', { error: refusal.message }));
    }
  },
  showList: (listShown) => {
    set({ listShown });
    if (listShown) takeDownNotices(() => false);
  },
}));

const isText = (value: unknown): value is string => typeof value === 'string' && value !== '';

/** An install that just began to wait: its notice, with what the list says of it. */
export async function askAboutExtension(payload: unknown): Promise<void> {
  if (payload === null || typeof payload !== 'object') return;
  const { origin, browser } = payload as Record<string, unknown>;
  if (!isText(origin) || !isText(browser)) return;
  const origins = await useExtensionOriginsStore.getState().load();
  const entry = origins.find((o) => o.origin === origin);
  if (entry && entry.state !== 'waiting') return;
  // A list that could not be read still gets the notice the program asked for.
  showNotice(entry ?? { origin, browser, state: 'waiting', asked_at: '' }, origins);
}

/** The notices of the installs waiting when the page starts. */
async function askAboutWaitingExtensions(): Promise<void> {
  const origins = await useExtensionOriginsStore.getState().load();
  for (const entry of origins) if (entry.state === 'waiting') showNotice(entry, origins);
}

/** Listens for installs that knock, then asks about those already waiting; returns the teardown. */
export function watchExtensionApprovals(): () => void {
  if (!isDesktopShell()) return () => undefined;
  let release: (() => void) | null = null;
  let gone = false;
  listen<unknown>(PAGE_EVENTS.extensionApprovalRequested, (payload) => void askAboutExtension(payload))
    .then(
      (done) => (gone ? done() : (release = done)),
      (error: Error) => console.error('[Events] Failed to listen to extension-approval-requested:', error.message),
    )
    .then(() => (gone ? undefined : askAboutWaitingExtensions()))
    .catch((error: Error) => console.error('[Extensions] Failed to ask about waiting extensions:', error.message));
  return () => {
    gone = true;
    release?.();
  };
}

/** Tests only: forgets which notices are shown. */
export function resetExtensionNotices(): void {
  noticed.clear();
  queued.length = 0;
  shownNotice = null;
}
