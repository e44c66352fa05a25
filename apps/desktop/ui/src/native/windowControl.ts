import { appWindow, nativeMenus } from '@/bridge/facilities';

/**
 * Brings the window back: shown, then unminimized, then focused. The three
 * requests leave back to back and the shell carries them out in arrival
 * order, so a caller that does not wait for this still opens its dialog in a
 * window that is already on its way up.
 */
export async function showMainWindow(): Promise<void> {
  try {
    await Promise.all([appWindow.show(), appWindow.unminimize(), appWindow.setFocus()]);
  } catch (error) {
    console.error('Failed to show main window:', error);
  }
}

export async function hideToTray(): Promise<void> {
  try {
    await appWindow.hide();
  } catch (error) {
    console.error('Failed to hide to tray:', error);
  }
}

/** Onto the task list: the window stays reachable without a tray icon. */
export async function iconifyWindow(): Promise<void> {
  try {
    await appWindow.minimize();
  } catch (error) {
    console.error('Failed to minimize the window:', error);
  }
}

/**
 * Asked anew each time: a panel may start late or restart. An unanswered
 * question counts as no host, since a hidden window without a tray icon
 * could not be brought back.
 */
export async function trayHostPresent(): Promise<boolean> {
  try {
    return await nativeMenus.trayHostPresent();
  } catch (error) {
    console.error('Failed to ask for a tray host:', error);
    return false;
  }
}

/** Out of sight: into the tray when a panel shows it, else onto the task list. */
export async function putWindowAway(): Promise<void> {
  if (await trayHostPresent()) await hideToTray();
  else await iconifyWindow();
}
