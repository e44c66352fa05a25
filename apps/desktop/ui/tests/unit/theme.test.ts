import { afterEach, describe, expect, it, vi } from 'vitest';
import { applyTheme, resolvedTheme } from '@/styles/theme';

function prefer(scheme: 'dark' | 'light' | 'none') {
  vi.stubGlobal('matchMedia', (query: string) => ({
    matches: scheme !== 'none' && query === `(prefers-color-scheme: ${scheme})`,
  }));
}

afterEach(() => {
  vi.unstubAllGlobals();
  document.documentElement.className = '';
});

describe('theme', () => {
  it.each([
    ['light', 'dark', 'light'],
    ['dark', 'light', 'dark'],
    ['system', 'dark', 'dark'],
    ['system', 'light', 'light'],
    ['system', 'none', 'light'],
  ] as const)('%s under a %s preference resolves to %s', (theme, scheme, expected) => {
    prefer(scheme);
    expect(resolvedTheme(theme)).toBe(expected);
  });

  it('puts exactly one class on the root and remembers the setting', () => {
    prefer('dark');
    document.documentElement.classList.add('light', 'dark');
    applyTheme('system');
    expect(document.documentElement.className).toBe('dark');
    expect(localStorage.getItem('velmora-theme')).toBe('system');
    applyTheme('light');
    expect(document.documentElement.className).toBe('light');
    expect(localStorage.getItem('velmora-theme')).toBe('light');
  });
});
