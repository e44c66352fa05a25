import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  SYSTEM_FONT_STACK,
  applyLanguage,
  detectLanguage,
  fontStack,
  initialLanguage,
  resolveLanguage,
  storedFont,
} from '@/i18n/languages';

function preferLanguages(languages: string[], language = languages[0]) {
  vi.spyOn(navigator, 'languages', 'get').mockReturnValue(languages);
  vi.spyOn(navigator, 'language', 'get').mockReturnValue(language);
}

afterEach(() => {
  vi.restoreAllMocks();
  document.documentElement.removeAttribute('lang');
  document.documentElement.removeAttribute('dir');
  document.documentElement.style.removeProperty('--font-sans');
});

describe('resolveLanguage', () => {
  it.each([
    ['fr', 'fr'],
    ['fr-BE', 'fr'],
    ['ar-EG', 'ar'],
    ['FR', 'en'],
    ['de', 'en'],
    ['', 'en'],
    [undefined, 'en'],
  ])('%s resolves to %s', (code, expected) => {
    expect(resolveLanguage(code).code).toBe(expected);
  });
});

describe('detectLanguage', () => {
  it.each([
    [['de-DE', 'fr-CA', 'en-US'], 'fr'],
    [['AR'], 'ar'],
    [['de', 'es'], 'en'],
    [[], 'en'],
  ])('preferred %j gives %s', (languages, expected) => {
    preferLanguages(languages, languages[0] ?? '');
    expect(detectLanguage()).toBe(expected);
  });

  it('uses the single preferred language when there is no list', () => {
    preferLanguages([], 'fr-FR');
    expect(detectLanguage()).toBe('fr');
  });
});

describe('applyLanguage', () => {
  const kufi = `'Noto Kufi Arabic', ${SYSTEM_FONT_STACK}`;
  it.each([
    { code: 'ar', font: 'system', dir: 'rtl', lang: 'ar', stack: SYSTEM_FONT_STACK, storedFont: 'system' },
    { code: 'ar', font: null, dir: 'rtl', lang: 'ar', stack: kufi, storedFont: null },
    { code: 'fr', font: 'kufi', dir: 'ltr', lang: 'fr', stack: kufi, storedFont: 'kufi' },
    { code: 'de', font: null, dir: 'ltr', lang: 'en', stack: SYSTEM_FONT_STACK, storedFont: null },
  ])('$code with font $font', ({ code, font, dir, lang, stack, storedFont: stored }) => {
    localStorage.setItem('velmora:font', 'kufi');
    applyLanguage(code, font);
    const root = document.documentElement;
    expect(root.lang).toBe(lang);
    expect(root.dir).toBe(dir);
    expect(root.style.getPropertyValue('--font-sans')).toBe(stack);
    expect(localStorage.getItem('velmora:lang')).toBe(lang);
    expect(localStorage.getItem('velmora:font')).toBe(stored);
  });

  it('still sets the document when local storage throws', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    vi.spyOn(Storage.prototype, 'removeItem').mockImplementation(() => {
      throw new Error('quota');
    });
    expect(() => applyLanguage('ar')).not.toThrow();
    expect(document.documentElement.dir).toBe('rtl');
  });
});

describe('start-up language and font', () => {
  it('prefers the stored language, else detection; unreadable storage means detection', () => {
    preferLanguages(['fr-FR']);
    expect(initialLanguage()).toBe('fr');
    localStorage.setItem('velmora:lang', 'ar');
    expect(initialLanguage()).toBe('ar');
    localStorage.setItem('velmora:lang', '');
    expect(initialLanguage()).toBe('fr');
    localStorage.setItem('velmora:lang', 'ar');
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    expect(initialLanguage()).toBe('fr');
    expect(storedFont()).toBeNull();
  });

  it.each([
    ['kufi', `'Noto Kufi Arabic', ${SYSTEM_FONT_STACK}`],
    ['system', SYSTEM_FONT_STACK],
    ['comic', SYSTEM_FONT_STACK],
    ['', SYSTEM_FONT_STACK],
    [null, SYSTEM_FONT_STACK],
  ])('font %s has its stack', (key, stack) => {
    expect(fontStack(key)).toBe(stack);
  });
});
