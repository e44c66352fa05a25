import { useState, type ButtonHTMLAttributes } from 'react';
import { useTranslation } from 'react-i18next';
import { LANGUAGES, detectLanguage } from '@/i18n/languages';
import { cn } from '@/kit/cn';
import { Icon, type IconName } from '@/icons/Icon';
import { useSettingsStore } from '@/stores/settingsStore';
import { useUiStore } from '@/stores/uiStore';
import { useUpdateStatusStore } from '@/stores/updateStatusStore';
import type { Settings } from '@/types';
import { PickerDialog } from './PickerDialog';
import { useRootIsDark } from './useRootIsDark';

function RoundButton({ icon, label, className, children, ...props }: ButtonHTMLAttributes<HTMLButtonElement> & { icon: IconName; label: string }) {
  return (
    <button
      type="button"
      title={label}
      className={cn(
        'relative inline-flex size-9 items-center justify-center rounded-full text-dark-600 transition-colors duration-150 dark:text-dark-300',
        'outline-none hover:bg-dark-100 focus-visible:ring-2 focus-visible:ring-primary-700 dark:hover:bg-dark-750',
        className,
      )}
      {...props}
    >
      <Icon name={icon} className="size-5" />
      <span className="sr-only">{label}</span>
      {children}
    </button>
  );
}

const THEMES: ReadonlyArray<{ value: Settings['theme']; key: string }> = [
  { value: 'system', key: 'shell.themeSystem' },
  { value: 'light', key: 'shell.themeLight' },
  { value: 'dark', key: 'shell.themeDark' },
];

export function AppearanceButton() {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const dark = useRootIsDark();
  const theme = useSettingsStore((s) => s.settings.theme);
  return (
    <>
      <RoundButton icon={dark ? 'moon' : 'sun'} label={t('shell.appearance')} onClick={() => setOpen(true)} />
      <PickerDialog
        open={open}
        onOpenChange={setOpen}
        title={t('shell.appearance')}
        choices={THEMES.map((c) => ({ value: c.value, label: t(c.key) }))}
        current={theme}
        onChoose={(value) => {
          setOpen(false);
          useSettingsStore.getState().setTheme(value as Settings['theme']);
        }}
      />
    </>
  );
}

export function LanguageButton() {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const language = useSettingsStore((s) => s.settings.language);
  return (
    <>
      <RoundButton icon="translate" label={t('shell.language')} onClick={() => setOpen(true)} />
      <PickerDialog
        open={open}
        onOpenChange={setOpen}
        title={t('shell.language')}
        choices={LANGUAGES.map((l) => ({ value: l.code, label: l.nativeName, lang: l.code, dir: l.dir }))}
        current={language || detectLanguage()}
        onChoose={(code) => {
          setOpen(false);
          useSettingsStore.getState().updateSettings({ language: code });
        }}
      />
    </>
  );
}

export function SettingsButton() {
  const { t } = useTranslation();
  const ready = useUpdateStatusStore((s) => s.status === 'ready');
  return (
    <RoundButton icon="cog" label={t('shell.settings')} onClick={() => useUiStore.getState().setShowSettingsDialog(true)}>
      {ready && (
        <span
          role="img"
          aria-label={t('update.badge')}
          data-update-dot
          className="absolute end-1.5 top-1.5 size-2 rounded-full bg-primary-600"
        />
      )}
    </RoundButton>
  );
}
