import { create } from 'zustand';
import { isDesktopShell } from '@/bridge/client';
import type { BrowserServerBindFailure } from '@/bridge/commands';
import { engine } from '@/bridge/engine';

// What the host knows about things the user relies on but the settings do
// not hold: whether the browser extension can reach the program, and
// whether saved passwords are kept in the program's database.
export interface HostStatusStore {
  bindFailure: BrowserServerBindFailure | null;
  secretsInDatabase: boolean;
  /** Asks once at start: the server never binds again in a run. */
  loadBrowserIntegration(): Promise<BrowserServerBindFailure | null>;
  /** Asked again whenever it may have changed (a saved login). */
  loadSecretStorage(): Promise<void>;
}

export const useHostStatusStore = create<HostStatusStore>()((set) => ({
  bindFailure: null,
  secretsInDatabase: false,
  loadBrowserIntegration: async () => {
    if (!isDesktopShell()) return null;
    try {
      const { bind_failure: failure } = await engine.getBrowserIntegration();
      set({ bindFailure: failure ?? null });
      return failure ?? null;
    } catch (error) {
      console.error('[Host] Failed to read the browser integration state:', (error as Error).message);
      return null;
    }
  },
  loadSecretStorage: async () => {
    if (!isDesktopShell()) return;
    try {
      const { in_database: inDatabase } = await engine.getSecretStorage();
      set({ secretsInDatabase: inDatabase === true });
    } catch (error) {
      console.error('[Host] Failed to read where passwords are kept:', (error as Error).message);
    }
  },
}));

/** The line that says browser integration is off, or null while it works. */
export function integrationOffText(
  failure: BrowserServerBindFailure | null,
  t: (key: string, values?: Record<string, unknown>) => string,
): string | null {
  if (!failure) return null;
  return failure.port_in_use
    ? t('settings.integrationPortInUse', { port: failure.port })
    : t('settings.integrationOff', { error: failure.error });
}
