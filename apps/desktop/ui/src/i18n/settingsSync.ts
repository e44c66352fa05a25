import { detectLanguage } from './languages';

export interface LanguageSettingsState {
  loaded: boolean;
  language: string;
  font: string | null;
}

export interface LanguageSyncStep {
  /** The language to switch the translation service to, when it differs. */
  switchTo: string | null;
  /** The arguments of applyLanguage, or null when nothing happens. */
  apply: { code: string; font: string | null } | null;
}

/**
 * What the settings ask of the document language. Before the engine's
 * settings arrive nothing changes; afterwards they win, an empty language
 * meaning the web view's preferred languages.
 */
export function languageSyncStep(state: LanguageSettingsState, currentLanguage: string): LanguageSyncStep {
  if (!state.loaded) return { switchTo: null, apply: null };
  const target = state.language ? state.language : detectLanguage();
  return {
    switchTo: currentLanguage === target ? null : target,
    apply: { code: target, font: state.font ?? null },
  };
}
