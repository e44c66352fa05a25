import { nativeMenus } from '@/bridge/facilities';
import { useSettingsStore } from '@/stores/settingsStore';

type MenuTheme = 'light' | 'dark' | 'system';

/**
 * The shell's menus are drawn by the toolkit, not the page: they are told
 * the page's theme setting, so that a dark page gets a dark menu bar.
 * "system" is passed as such rather than resolved here, because the
 * toolkit's dark preference is also what the page sees as the system's:
 * a resolved value would stick.
 */
export async function setMenuTheme(theme: string): Promise<void> {
  const look: MenuTheme = theme === 'light' || theme === 'dark' ? theme : 'system';
  try {
    await nativeMenus.setMenuTheme(look);
  } catch (error) {
    console.error('Failed to set the menu theme:', error);
  }
}

/** The menus follow each change of the theme setting; the listener lives as long as the page. */
export function followThemeSetting(): void {
  useSettingsStore.subscribe((state, previous) => {
    if (state.settings.theme !== previous.settings.theme) void setMenuTheme(state.settings.theme);
  });
}
