import { useEffect } from 'react';
import { isDesktopShell } from '@/bridge/client';
import { commands } from '@/bridge/commands';
import { changeLanguage, currentLanguage } from '@/i18n/i18n';
import { applyLanguage } from '@/i18n/languages';
import { languageSyncStep } from '@/i18n/settingsSync';
import { applyTheme } from '@/styles/theme';

interface StartSettings {
  theme?: string;
  language?: string;
  font?: string | null;
}

// Until the page's stores land, the root applies the theme setting's default
// and, inside the shell, the engine's theme and language once they arrive.
export function useStartSettings() {
  useEffect(() => {
    applyTheme('system');
    if (!isDesktopShell()) return;
    commands
      .getSettings<StartSettings>()
      .then(async (settings) => {
        applyTheme(settings.theme ?? 'system');
        const step = languageSyncStep(
          { loaded: true, language: settings.language ?? '', font: settings.font ?? null },
          currentLanguage(),
        );
        if (step.switchTo) await changeLanguage(step.switchTo);
        if (step.apply) applyLanguage(step.apply.code, step.apply.font);
      })
      .catch((error: Error) => console.error('[Settings] could not load the settings:', error.message));
  }, []);
}

