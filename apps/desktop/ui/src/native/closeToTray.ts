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

/**
 * Answers at once whether the shell keeps the window: the shell waits for the
 * answer only briefly and then quits, and a busy page (a download's progress
 * re-rendering the list) could miss that bound if it answered after its own
 * round trips. Keeping the window needs only the setting; where it goes
 * (tray or task list) is decided right after, with the host asked anew.
 * false lets the shell quit through its orderly stop.
 */
function handleCloseRequest(): boolean {
  if (closeOutcome(useSettingsStore.getState().settings.minimize_to_tray, false) === 'quit') return false;
  putAwayAfterClose().catch((error: unknown) => console.error('[Window] putting the window away failed:', error));
  return true;
}

async function putAwayAfterClose(): Promise<void> {
  const outcome = closeOutcome(true, await trayHostPresent());
  if (outcome === 'hide') await hideToTray();
  else await iconifyWindow();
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
