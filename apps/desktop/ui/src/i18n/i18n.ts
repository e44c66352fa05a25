import i18next from 'i18next';
import { initReactI18next } from 'react-i18next';
import ar from './locales/ar.json';
import en from './locales/en.json';
import fr from './locales/fr.json';
import {
  DEFAULT_LANGUAGE,
  applyLanguage,
  initialLanguage,
  resolveLanguage,
  storedFont,
  type TextDirection,
} from './languages';

export const i18n = i18next.createInstance();

// All three dictionaries are in the bundle, so initialisation is synchronous.
void i18n.use(initReactI18next).init({
  resources: { en: { translation: en }, fr: { translation: fr }, ar: { translation: ar } },
  lng: initialLanguage(),
  fallbackLng: DEFAULT_LANGUAGE,
  interpolation: { escapeValue: false },
  react: { useSuspense: false },
  initImmediate: false,
  returnNull: false,
} as Parameters<typeof i18n.init>[0]);

/** Puts the start-up language on the document. */
export function applyInitialLanguage(): void {
  applyLanguage(i18n.language, storedFont());
}

export function translate(key: string, values?: Record<string, unknown>): string {
  return i18n.t(key, values as Record<string, string>) as string;
}

export function textDirection(): TextDirection {
  return resolveLanguage(i18n.language).dir;
}

export function currentLanguage(): string {
  return i18n.language;
}

export function changeLanguage(code: string): Promise<unknown> {
  return i18n.changeLanguage(code);
}

/** Subscribes to language switches; returns the unsubscribe function. */
export function onLanguageChanged(listener: (code: string) => void): () => void {
  i18n.on('languageChanged', listener);
  return () => i18n.off('languageChanged', listener);
}
