import { listen } from '@/bridge/client';
import { PAGE_EVENTS } from '@/bridge/contract';
import { currentLanguage, onLanguageChanged } from '@/i18n/i18n';
import { queueList, useQueuesStore } from '@/stores/queuesStore';
import { useSettingsStore } from '@/stores/settingsStore';
import type { Teardown } from '@/app/shellHooks';
import { buildAppMenu, queueMenuKey } from './appMenu';
import { setupCloseToTray } from './closeToTray';
import { handleMenuActivation } from './menuActions';
import { followThemeSetting, setMenuTheme } from './menuTheme';
import { pageLoad } from './pageLoad';
import { refreshTrayMenu, setupTray } from './trayMenu';

async function listenToMenus(): Promise<(() => void) | undefined> {
  try {
    return await listen<unknown>(PAGE_EVENTS.menuActivated, handleMenuActivation);
  } catch (error) {
    console.error('Failed to listen to menu activations:', error);
    return undefined;
  }
}

/**
 * Both menus follow the language; the menu bar also follows the queue list,
 * since its start items act and must never offer a deleted queue, and the
 * theme setting. These listeners live as long as the page.
 */
function keepMenusCurrent(): void {
  if (pageLoad.rebuildListenersRegistered) return;
  pageLoad.rebuildListenersRegistered = true;
  onLanguageChanged(() => {
    void buildAppMenu();
    void refreshTrayMenu();
  });
  useQueuesStore.subscribe((state, previous) => {
    if (queueMenuKey(queueList(state)) !== queueMenuKey(queueList(previous))) void buildAppMenu();
  });
  followThemeSetting();
}

/** What the menus are built from, to tell whether it moved while they were being set. */
function menuSources(): string {
  return currentLanguage() + queueMenuKey(queueList(useQueuesStore.getState()));
}

/** The tray, the menu bar and the close handler; the teardown releases what belongs to this mount. */
export async function setupNativeShell(): Promise<Teardown> {
  const sources = menuSources();
  const [, , releaseClose, releaseMenus] = await Promise.all([
    setupTray(),
    buildAppMenu(),
    setupCloseToTray(),
    listenToMenus(),
  ]);
  keepMenusCurrent();
  // Read after the theme listener is in place, so no change falls between.
  void setMenuTheme(useSettingsStore.getState().settings.theme);
  // The settings' language often lands while the first trees are on their
  // way, before anything listens for the switch.
  if (menuSources() !== sources) {
    void buildAppMenu();
    void refreshTrayMenu();
  }
  return () => {
    releaseClose?.();
    releaseMenus?.();
  };
}
