export type LanguageCode = 'en' | 'fr' | 'ar';
export type FontKey = 'system' | 'kufi';
export type TextDirection = 'ltr' | 'rtl';

export interface Language {
  code: LanguageCode;
  name: string;
  nativeName: string;
  dir: TextDirection;
  font: FontKey;
}

/** In the order every language list shows them. */
export const LANGUAGES: readonly Language[] = [
  { code: 'en', name: 'English', nativeName: 'English', dir: 'ltr', font: 'system' },
  { code: 'fr', name: 'French', nativeName: 'Français', dir: 'ltr', font: 'system' },
  { code: 'ar', name: 'Arabic', nativeName: 'العربية', dir: 'rtl', font: 'kufi' },
];

export const DEFAULT_LANGUAGE: LanguageCode = 'en';

const byCode = new Map<string, Language>(LANGUAGES.map((l) => [l.code, l]));

export const SYSTEM_FONT_STACK =
  "ui-sans-serif, system-ui, -apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, 'Helvetica Neue', Arial, 'Noto Sans', sans-serif, 'Apple Color Emoji', 'Segoe UI Emoji'";

export interface Font {
  key: FontKey;
  label: string;
  stack: string;
}

export const FONTS: readonly Font[] = [
  { key: 'system', label: 'System', stack: SYSTEM_FONT_STACK },
  { key: 'kufi', label: 'Noto Kufi Arabic', stack: `'Noto Kufi Arabic', ${SYSTEM_FONT_STACK}` },
];

export const LANG_STORAGE_KEY = 'velmora:lang';
export const FONT_STORAGE_KEY = 'velmora:font';

/** Exact code, then the part before "-", then English. Case-sensitive. */
export function resolveLanguage(code: string | null | undefined): Language {
  if (code) {
    const exact = byCode.get(code);
    if (exact) return exact;
    const base = byCode.get(code.split('-')[0]);
    if (base) return base;
  }
  return byCode.get(DEFAULT_LANGUAGE)!;
}

/** The first of the web view's preferred languages that the page has. */
export function detectLanguage(): LanguageCode {
  const preferred =
    typeof navigator === 'undefined'
      ? []
      : navigator.languages && navigator.languages.length > 0
        ? navigator.languages
        : [navigator.language];
  for (const entry of preferred) {
    if (!entry) continue;
    const base = entry.toLowerCase().split('-')[0];
    const language = byCode.get(base);
    if (language) return language.code;
  }
  return DEFAULT_LANGUAGE;
}

function readStorage(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function initialLanguage(): string {
  const stored = readStorage(LANG_STORAGE_KEY);
  return stored ? stored : detectLanguage();
}

export function storedFont(): string | null {
  return readStorage(FONT_STORAGE_KEY);
}

export function fontStack(key: string | null | undefined): string {
  return FONTS.find((f) => f.key === key)?.stack ?? SYSTEM_FONT_STACK;
}

/** Puts a language (and optionally an explicit font) on the document. */
export function applyLanguage(code: string, font?: string | null): Language {
  const language = resolveLanguage(code);
  const root = document.documentElement;
  root.lang = language.code;
  root.dir = language.dir;
  root.style.setProperty('--font-sans', fontStack(font ? font : language.font));
  try {
    localStorage.setItem(LANG_STORAGE_KEY, language.code);
    if (font) localStorage.setItem(FONT_STORAGE_KEY, font);
    else localStorage.removeItem(FONT_STORAGE_KEY);
  } catch {
    // The document already shows the language; only the memory of it is lost.
  }
  return language;
}
