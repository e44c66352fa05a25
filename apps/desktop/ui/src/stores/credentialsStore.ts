import { create } from 'zustand';
import { isDesktopShell } from '@/bridge/client';
import { engine } from '@/bridge/engine';
import type { CredentialRequiredPayload, SiteCredential } from '@/types';
import { useDownloadsStore } from './downloadsStore';

export interface CredentialsStore {
  credentials: SiteCredential[];
  loaded: boolean;
  /** The request the prompt shows. */
  pendingRequest: CredentialRequiredPayload | null;
  /** Requests that arrived while another was shown, in their order: each is asked in turn. */
  waitingRequests: CredentialRequiredPayload[];
  loadFromBackend(): Promise<void>;
  addCredential(credential: SiteCredential): Promise<SiteCredential>;
  updateCredential(credential: SiteCredential): Promise<SiteCredential>;
  deleteCredential(id: string): Promise<void>;
  /**
   * Asks for a login: shown at once when nothing is asked, else after the
   * requests before it. A download already asked for keeps its place, with
   * the newer request.
   */
  askForLogin(request: CredentialRequiredPayload): void;
  /**
   * `answered` (the shown request) is answered or dismissed: the next one
   * waiting shows. A newer request for the same download that came in
   * meanwhile (its retry refused again) stays shown instead.
   */
  finishLoginRequest(answered: CredentialRequiredPayload): void;
  /** Takes the waiting requests `settled` says no longer need asking (a login just saved answers them). */
  dropWaitingRequests(settled: (request: CredentialRequiredPayload) => boolean): CredentialRequiredPayload[];
}

/** A download retried by hand while it waited for its prompt (running, done, paused) needs no login now. */
function stillRefused(request: CredentialRequiredPayload): boolean {
  const status = useDownloadsStore.getState().downloads.get(request.downloadId)?.status;
  return status === undefined || status === 'failed';
}

// The writers reject outside the shell (the bridge refuses to send) and pass
// the engine's error text on; a failure leaves the list as it was.
export const useCredentialsStore = create<CredentialsStore>()((set, get) => ({
  credentials: [],
  loaded: false,
  pendingRequest: null,
  waitingRequests: [],
  loadFromBackend: async () => {
    if (!isDesktopShell()) {
      set({ loaded: true });
      return;
    }
    try {
      const credentials = await engine.getCredentials();
      set({ credentials: Array.isArray(credentials) ? credentials : [], loaded: true });
    } catch (error) {
      console.error('[Credentials] Failed to load credentials:', (error as Error).message);
      set({ loaded: true });
    }
  },
  addCredential: async (credential) => {
    const saved = await engine.addCredential(credential);
    set((s) => ({ credentials: [...s.credentials, saved] }));
    return saved;
  },
  updateCredential: async (credential) => {
    const saved = await engine.updateCredential(credential);
    set((s) => ({ credentials: s.credentials.map((c) => (c.id === saved.id ? saved : c)) }));
    return saved;
  },
  deleteCredential: async (id) => {
    await engine.deleteCredential(id);
    set((s) => ({ credentials: s.credentials.filter((c) => c.id !== id) }));
  },
  askForLogin: (request) =>
    set((s) => {
      if (s.pendingRequest === null || s.pendingRequest.downloadId === request.downloadId) return { pendingRequest: request };
      const waiting = s.waitingRequests.filter((r) => r.downloadId !== request.downloadId);
      const at = s.waitingRequests.findIndex((r) => r.downloadId === request.downloadId);
      if (at >= 0) waiting.splice(at, 0, request);
      else waiting.push(request);
      return { waitingRequests: waiting };
    }),
  finishLoginRequest: (answered) =>
    set((s) => {
      if (s.pendingRequest !== answered) return {};
      const rest = s.waitingRequests.filter(stillRefused);
      return { pendingRequest: rest[0] ?? null, waitingRequests: rest.slice(1) };
    }),
  dropWaitingRequests: (settled) => {
    const dropped = get().waitingRequests.filter(settled);
    if (dropped.length > 0) set((s) => ({ waitingRequests: s.waitingRequests.filter((r) => !dropped.includes(r)) }));
    return dropped;
  },
}));
