import { isDesktopShell } from '@/bridge/client';
import { opener } from '@/bridge/facilities';

/**
 * Hands an address to the system's default handler, without waiting. The
 * shell refuses targets that fail its check; a refusal shows nothing.
 */
export function openExternal(url: string): void {
  if (!isDesktopShell()) return;
  opener.openUrl(url).catch(() => undefined);
}
