import { afterAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { changeLanguage, i18n, onLanguageChanged, textDirection, translate } from '@/i18n/i18n';
import { languageSyncStep } from '@/i18n/settingsSync';

beforeEach(async () => {
  await changeLanguage('en');
});
afterAll(async () => {
  await changeLanguage('en');
});

describe('translate', () => {
  it.each([
    ['en', 'Start: Nightly'],
    ['fr', 'Démarrer : Nightly'],
    ['ar', 'بدء: Nightly'],
  ])('appMenu.startQueue in %s', async (lang, text) => {
    await changeLanguage(lang);
    expect(translate('appMenu.startQueue', { name: 'Nightly' })).toBe(text);
  });

  it('inserts values as they are, numbers plainly, and missing ones as written', () => {
    expect(translate('menu.startQueueNamed', { name: '<b>&"x"</b>' })).toBe('Start "<b>&"x"</b>"');
    expect(translate('toasts.speedLimitSet', { n: 1024.5 })).toBe('Speed limit set to 1024.5 KB/s');
    expect(translate('appMenu.startQueue')).toBe('Start: {{name}}');
    expect(translate('appMenu.startQueue', { name: undefined })).toBe('Start: ');
    expect(translate('appMenu.startQueue', { name: null })).toBe('Start: ');
  });

  it('falls back to English, then to the key', async () => {
    await changeLanguage('fr');
    i18n.addResource('en', 'translation', 'welcome.onlyEnglish', 'Only in English');
    expect(translate('welcome.onlyEnglish')).toBe('Only in English');
    expect(translate('welcome.nowhere')).toBe('welcome.nowhere');
  });

  it('shows English for a language it does not have, left to right', async () => {
    await changeLanguage('de');
    expect(translate('common.cancel')).toBe('Cancel');
    expect(textDirection()).toBe('ltr');
  });

  it('tells listeners about language switches', async () => {
    const listener = vi.fn();
    const stop = onLanguageChanged(listener);
    await changeLanguage('ar');
    stop();
    await changeLanguage('fr');
    expect(listener.mock.calls).toEqual([['ar']]);
    expect(textDirection()).toBe('ltr');
  });
});

describe('languageSyncStep', () => {
  it.each([
    {
      name: 'nothing before the settings are loaded',
      state: { loaded: false, language: 'fr', font: null },
      current: 'en',
      expected: { switchTo: null, apply: null },
    },
    {
      name: 'the settings language wins',
      state: { loaded: true, language: 'ar', font: null },
      current: 'fr',
      expected: { switchTo: 'ar', apply: { code: 'ar', font: null } },
    },
    {
      name: 'empty language follows detection, not the stored language',
      state: { loaded: true, language: '', font: 'kufi' },
      current: 'fr',
      expected: { switchTo: 'en', apply: { code: 'en', font: 'kufi' } },
    },
    {
      name: 'no switch when already current, but the font is applied',
      state: { loaded: true, language: 'fr', font: 'system' },
      current: 'fr',
      expected: { switchTo: null, apply: { code: 'fr', font: 'system' } },
    },
  ])('$name', ({ state, current, expected }) => {
    vi.spyOn(navigator, 'languages', 'get').mockReturnValue(['en-US']);
    expect(languageSyncStep(state, current)).toEqual(expected);
    vi.restoreAllMocks();
  });
});
