export type ThemeSetting = 'light' | 'dark' | 'system';
export type ResolvedTheme = 'light' | 'dark';

export const THEME_STORAGE_KEY = 'velmora-theme';

function systemPrefersDark(): boolean {
  return typeof window !== 'undefined' && !!window.matchMedia?.('(prefers-color-scheme: dark)').matches;
}

/** "system" follows a dark preference; no preference counts as light. */
export function resolvedTheme(theme: ThemeSetting | string): ResolvedTheme {
  if (theme === 'light' || theme === 'dark') return theme;
  return systemPrefersDark() ? 'dark' : 'light';
}

/** Puts the theme's one class on the root and remembers the setting. */
export function applyTheme(theme: ThemeSetting | string): ResolvedTheme {
  const resolved = resolvedTheme(theme);
  const root = document.documentElement;
  root.classList.remove('light', 'dark');
  root.classList.add(resolved);
  try {
    localStorage.setItem(THEME_STORAGE_KEY, theme);
  } catch {
    // The class is set; only the first frame of the next start is affected.
  }
  return resolved;
}
