import { create } from 'zustand';
import { isDesktopShell, listen } from '@/bridge/client';
import type { ExtensionOrigin } from '@/bridge/commands';
import { PAGE_EVENTS } from '@/bridge/contract';
import { engine } from '@/bridge/engine';
import { translate } from '@/i18n/i18n';
import { dismissToast, showToast } from '@/kit/toast';

// The Firefox installs of the browser extension that asked to use the
// program. Firefox gives every install an address of its own, so the
// program lets one in only once the user has allowed it: a notice asks
// (the program's server raises it when an install first knocks, and the
// page asks again at start for any still waiting), and Settings →
// Extensions lists the answers, which the user may change.
export interface ExtensionOriginsStore {
  origins: ExtensionOrigin[];
  load(): Promise<ExtensionOrigin[]>;
  answer(origin: string, allowed: boolean): Promise<void>;
}

export const useExtensionOriginsStore = create<ExtensionOriginsStore>()((set, get) => ({
  origins: [],
  load: async () => {
    if (!isDesktopShell()) return [];
    try {
      const origins = await engine.getExtensionOrigins();
      set({ origins });
      return origins;
    } catch (error) {
      console.error('[Extensions] Failed to read the extension approvals:', (error as Error).message);
      return get().origins;
    }
  },
  answer: async (origin, allowed) => {
    dismissToast(origin);
    try {
      await engine.setExtensionOrigin(origin, allowed);
    } catch (error) {
      showToast('error', translate('extensionApproval.failed', { error: (error as Error).message }));
    }
    await get().load();
  },
}));

const isText = (value: unknown): value is string => typeof value === 'string' && value !== '';

/** The notice for one waiting install; one per install however often it is raised. */
export function askAboutExtension(payload: unknown): void {
  if (payload === null || typeof payload !== 'object') return;
  const { origin, browser } = payload as Record<string, unknown>;
  if (!isText(origin) || !isText(browser)) return;
  const { answer } = useExtensionOriginsStore.getState();
  showToast('info', translate('extensionApproval.title', { browser }), {
    id: origin,
    description: translate('extensionApproval.description', { origin }),
    duration: Infinity,
    always: true,
    action: { label: translate('extensionApproval.allow'), onClick: () => void answer(origin, true) },
    cancel: { label: translate('extensionApproval.deny'), onClick: () => void answer(origin, false) },
  });
  void useExtensionOriginsStore.getState().load();
}

/** Listens for installs that knock, then asks about those already waiting; returns the teardown. */
export function watchExtensionApprovals(): () => void {
  if (!isDesktopShell()) return () => undefined;
  let release: (() => void) | null = null;
  let gone = false;
  listen<unknown>(PAGE_EVENTS.extensionApprovalRequested, askAboutExtension)
    .then(
      (done) => (gone ? done() : (release = done)),
      (error: Error) => console.error('[Events] Failed to listen to extension-approval-requested:', error.message),
    )
    .then(() => useExtensionOriginsStore.getState().load())
    .then((origins) => {
      if (gone) return;
      for (const o of origins) if (o.state === 'waiting') askAboutExtension(o);
    })
    .catch((error: Error) => console.error('[Extensions] Failed to ask about waiting extensions:', error.message));
  return () => {
    gone = true;
    release?.();
  };
}
