import { useEffect, type ReactNode } from 'react';
import { Dialog as DialogPrimitive } from 'radix-ui';
import { AboutView } from '@/about/AboutView';
import { useAppVersion } from '@/about/useAppVersion';
import { Button } from '@/kit/Button';
import { DialogContent, DialogDescription, DialogTitle } from '@/kit/Dialog';
import { useCategoriesStore } from '@/stores/categoriesStore';
import { useCredentialsStore } from '@/stores/credentialsStore';
import { useSettingsStore } from '@/stores/settingsStore';
import { useUiStore } from '@/stores/uiStore';
import { Spinner } from '@/update/Spinner';
import { AdvancedTab } from './AdvancedTab';
import { AppearanceTab } from './AppearanceTab';
import { CategoriesTab } from './CategoriesTab';
import { DownloadsTab } from './DownloadsTab';
import { useSettingsDraft } from './draftStore';
import { ExtensionsTab } from './ExtensionsTab';
import { useT } from './fields';
import { NotificationsTab } from './NotificationsTab';
import { ProxyTab } from './ProxyTab';
import { SavedLoginsTab } from './SavedLoginsTab';
import { cancelSettings, saveSettings } from './saveSettings';
import { DialogNotice } from '@/kit/DialogNotice';
import { SettingsNav } from './SettingsNav';
import { TAB_TITLE, type SettingsTab } from './tabs';

const BODIES: Record<SettingsTab, () => ReactNode> = {
  downloads: () => <DownloadsTab />,
  categories: () => <CategoriesTab />,
  notifications: () => <NotificationsTab />,
  appearance: () => <AppearanceTab />,
  extensions: () => <ExtensionsTab />,
  proxy: () => <ProxyTab />,
  'saved-logins': () => <SavedLoginsTab />,
  advanced: () => <AdvancedTab />,
  about: () => <AboutView />,
};

/** Re-seeds at every opening, follows the stores while open, hides passwords at every closing. */
function useOpeningCycle(open: boolean) {
  useEffect(() => {
    if (!open) return undefined;
    const draft = useSettingsDraft.getState();
    draft.seed();
    void useCredentialsStore.getState().loadFromBackend();
    const stopSettings = useSettingsStore.subscribe((s, before) => {
      if (s.settings !== before.settings) useSettingsDraft.getState().followSettings(s.settings);
    });
    const stopCategories = useCategoriesStore.subscribe((s, before) => {
      if (s.categories !== before.categories) useSettingsDraft.getState().followCategories();
    });
    return () => {
      stopSettings();
      stopCategories();
      useSettingsDraft.getState().hidePasswords();
    };
  }, [open]);
}

export function SettingsDialog() {
  const t = useT();
  const open = useUiStore((s) => s.showSettingsDialog);
  const tab = useSettingsDraft((s) => s.tab);
  const setTab = useSettingsDraft((s) => s.setTab);
  const changed = useSettingsDraft((s) => s.changed);
  const saving = useSettingsDraft((s) => s.saving);
  const version = useAppVersion();
  useOpeningCycle(open);
  return (
    <DialogPrimitive.Root open={open} onOpenChange={(next) => !next && cancelSettings()}>
      {/* The kit's content is a column; this one puts the navigation beside the tab, and keeps a margin in a narrow window. */}
      <DialogContent className="h-[80vh] w-[calc(100vw-2rem)] max-w-5xl flex-row gap-0 overflow-hidden p-0" data-testid="settings-dialog">
        <DialogTitle className="sr-only">{t('settings.title')}</DialogTitle>
        <DialogDescription className="sr-only">{t('settings.subtitle')}</DialogDescription>
        <SettingsNav tab={tab} onTab={setTab} version={version} />
        <div className="flex min-w-0 flex-1 flex-col">
          <h2 className="shrink-0 border-b border-dark-200 px-6 py-4 pe-14 text-lg font-medium dark:border-dark-700" data-testid="settings-tab-title">
            {t(TAB_TITLE[tab])}
          </h2>
          {/* Keyed by the tab: a tab opens at its top, not at the scroll the previous one was left at. */}
          <div key={tab} className="min-h-0 flex-1 overflow-y-auto px-6 py-5" data-testid="settings-body">
            {BODIES[tab]()}
          </div>
          {tab !== 'about' && (
            <div data-dialog-actions="" className="flex justify-end gap-3 border-t border-dark-200 px-6 py-3 dark:border-dark-700" data-testid="settings-footer">
              <DialogNotice />
              <Button variant="secondary" onClick={cancelSettings}>
                {t('common.cancel')}
              </Button>
              <Button disabled={!changed || saving} onClick={() => void saveSettings()}>
                {saving && <Spinner />}
                {saving ? t('settings.saving') : t('settings.saveChanges')}
              </Button>
            </div>
          )}
        </div>
      </DialogContent>
    </DialogPrimitive.Root>
  );
}
