import { useId } from 'react';
import { Icon, type IconName } from '@/icons/Icon';
import { FONTS, LANGUAGES, fontStack } from '@/i18n/languages';
import { cn } from '@/kit/cn';
import { Label } from '@/kit/Input';
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '@/kit/Select';
import { useSettingsStore } from '@/stores/settingsStore';
import type { Settings } from '@/types';
import { useSettingsDraft } from './draftStore';
import { Hint, Rule, Section, SwitchRow, useT } from './fields';
import { useWorkingCopy } from './useDraft';

const THEMES: Array<{ value: Settings['theme']; icon: IconName; key: string }> = [
  { value: 'light', icon: 'sun', key: 'settings.themeLight' },
  { value: 'dark', icon: 'moon', key: 'settings.themeDark' },
  { value: 'system', icon: 'desktop-computer', key: 'settings.themeSystem' },
];

const AUTO = 'auto';

/** A language's item: its native name, and the English one when it differs. */
export function languageLabel(language: { name: string; nativeName: string }): string {
  return language.name === language.nativeName ? language.nativeName : `${language.nativeName} (${language.name})`;
}

export function AppearanceTab() {
  const t = useT();
  const { copy, edit } = useWorkingCopy();
  const mirror = useSettingsDraft((s) => s.mirror);
  const languageId = useId();
  const fontId = useId();
  // A theme outside the three shows as "system".
  const theme = THEMES.some((x) => x.value === copy.theme) ? copy.theme : 'system';
  const language = LANGUAGES.some((l) => l.code === copy.language) ? copy.language : AUTO;
  const font = FONTS.some((f) => f.key === copy.font) ? (copy.font as string) : AUTO;
  const chooseTheme = (value: Settings['theme']) => {
    mirror('theme', value);
    useSettingsStore.getState().setTheme(value);
  };
  const chooseOne = <K extends 'language' | 'font'>(key: K, value: Settings[K]) => {
    mirror(key, value);
    useSettingsStore.getState().updateSettings({ [key]: value });
  };
  return (
    <div className="flex flex-col gap-6">
      <Section icon="color-swatch" title={t('settings.theme')}>
        <div className="grid grid-cols-3 gap-3">
          {THEMES.map((item) => (
            <button
              key={item.value}
              type="button"
              aria-pressed={theme === item.value}
              data-theme-choice={item.value}
              onClick={() => chooseTheme(item.value)}
              className={cn(
                'flex flex-col items-center gap-2 rounded-lg border-2 p-4 text-sm font-medium outline-none',
                'focus-visible:ring-2 focus-visible:ring-primary-700',
                theme === item.value
                  ? 'border-primary-600 bg-primary-50 dark:bg-primary-900/30'
                  : 'border-dark-200 hover:bg-dark-50 dark:border-dark-700 dark:hover:bg-dark-800',
              )}
            >
              <Icon name={item.icon} className="size-6" />
              {t(item.key)}
            </button>
          ))}
        </div>
      </Section>
      <Rule />
      <Section icon="translate" title={t('settings.language')}>
        <div className="flex flex-col gap-1.5">
          <Select value={language} onValueChange={(value) => chooseOne('language', value === AUTO ? '' : value)}>
            <SelectTrigger id={languageId} aria-label={t('settings.language')} className="w-72" data-testid="language-select">
              <SelectValue />
            </SelectTrigger>
            <SelectContent>
              <SelectItem value={AUTO}>{t('shell.themeSystem')}</SelectItem>
              {LANGUAGES.map((l) => (
                <SelectItem key={l.code} value={l.code}>
                  {languageLabel(l)}
                </SelectItem>
              ))}
            </SelectContent>
          </Select>
          <Hint>{t('settings.languageHint')}</Hint>
        </div>
        <div className="flex flex-col gap-1.5">
          <Label htmlFor={fontId}>{t('settings.font')}</Label>
          <Select value={font} onValueChange={(value) => chooseOne('font', value === AUTO ? null : value)}>
            <SelectTrigger id={fontId} className="w-72">
              <SelectValue />
            </SelectTrigger>
            <SelectContent>
              <SelectItem value={AUTO}>{t('settings.fontAuto')}</SelectItem>
              {FONTS.map((f) => (
                <SelectItem key={f.key} value={f.key} style={{ fontFamily: fontStack(f.key) }}>
                  {f.label}
                </SelectItem>
              ))}
            </SelectContent>
          </Select>
          <Hint>{t('settings.fontHint')}</Hint>
        </div>
      </Section>
      <Rule />
      <Section icon="desktop-computer" title={t('settings.system')}>
        <SwitchRow
          label={t('settings.minimizeToTray.label')}
          hint={t('settings.minimizeToTray.hint')}
          checked={copy.minimize_to_tray}
          onChange={(on) => edit('minimize_to_tray', on)}
        />
        <SwitchRow
          label={t('settings.startOnBoot.label')}
          hint={t('settings.startOnBoot.hint')}
          checked={copy.start_on_boot}
          onChange={(on) => edit('start_on_boot', on)}
        />
      </Section>
    </div>
  );
}
