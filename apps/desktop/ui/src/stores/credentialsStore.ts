import { create } from 'zustand';
import { isDesktopShell } from '@/bridge/client';
import { engine } from '@/bridge/engine';
import type { CredentialRequiredPayload, SiteCredential } from '@/types';

export interface CredentialsStore {
  credentials: SiteCredential[];
  loaded: boolean;
  pendingRequest: CredentialRequiredPayload | null;
  loadFromBackend(): Promise<void>;
  addCredential(credential: SiteCredential): Promise<SiteCredential>;
  updateCredential(credential: SiteCredential): Promise<SiteCredential>;
  deleteCredential(id: string): Promise<void>;
  setPendingRequest(request: CredentialRequiredPayload | null): void;
}

// The writers reject outside the shell (the bridge refuses to send) and pass
// the engine's error text on; a failure leaves the list as it was.
export const useCredentialsStore = create<CredentialsStore>()((set) => ({
  credentials: [],
  loaded: false,
  pendingRequest: null,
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
  setPendingRequest: (request) => set({ pendingRequest: request }),
}));
