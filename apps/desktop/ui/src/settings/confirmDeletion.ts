import { isDesktopShell } from '@/bridge/client';
import { dialog } from '@/bridge/facilities';

/**
 * Asks yes or no. Inside the shell the answer comes from its confirmation
 * dialog; the shell's own window.confirm returns a promise, so its return
 * value is never taken for the answer without waiting for it.
 */
export async function askToConfirm(message: string): Promise<boolean> {
  if (isDesktopShell()) return (await dialog.confirm(message)) === true;
  return (await (window.confirm(message) as boolean | Promise<boolean>)) === true;
}
