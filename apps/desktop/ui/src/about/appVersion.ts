import { isDesktopShell, toError } from '@/bridge/client';
import { app } from '@/bridge/facilities';

export const FALLBACK_VERSION = '1.0.0';

let cached: Promise<string> | null = null;

/**
 * The running program's version, asked of the shell once per page. Outside
 * the shell, or when the question fails, "1.0.0" is the answer for good.
 */
export function getAppVersion(): Promise<string> {
  cached ??= (async () => {
    if (!isDesktopShell()) return FALLBACK_VERSION;
    try {
      const version = await app.version();
      return typeof version === 'string' && version ? version : FALLBACK_VERSION;
    } catch (error) {
      console.warn('[About] Failed to read the version:', toError(error).message);
      return FALLBACK_VERSION;
    }
  })();
  return cached;
}

export function forgetAppVersion(): void {
  cached = null;
}
