import { onCloseRequested } from '@/bridge/facilities';
import { useSettingsStore } from '@/stores/settingsStore';
import { hideToTray, iconifyWindow, trayHostPresent } from './windowControl';

export type CloseOutcome = 'hide' | 'iconify' | 'quit';

/**
 * What closing the window does. Hiding needs a panel that shows the tray
 * icon: without one (plain GNOME) a hidden window could only come back by
 * starting the program again, so it goes onto the task list instead and its
 * downloads keep running.
 */
export function closeOutcome(minimizeToTray: boolean, hostPresent: boolean): CloseOutcome {
  if (!minimizeToTray) return 'quit';
  return hostPresent ? 'hide' : 'iconify';
}

/** Answers whether the shell keeps the window; false lets the shell quit through its orderly stop. */
async function handleCloseRequest(): Promise<boolean> {
  const outcome = closeOutcome(useSettingsStore.getState().settings.minimize_to_tray, await trayHostPresent());
  if (outcome === 'quit') return false;
  if (outcome === 'hide') await hideToTray();
  else await iconifyWindow();
  return true;
}

/** Resolves with the teardown; a failure to subscribe leaves the close to the shell. */
export async function setupCloseToTray(): Promise<(() => void) | undefined> {
  try {
    const release = await onCloseRequested(handleCloseRequest);
    console.info('Window close handler set up - will minimize to tray');
    return release;
  } catch (error) {
    console.error('Failed to setup close handler:', error);
    return undefined;
  }
}
