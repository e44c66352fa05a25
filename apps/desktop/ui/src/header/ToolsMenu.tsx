import { useTranslation } from 'react-i18next';
import { DropdownMenuSeparator } from '@/kit/DropdownMenu';
import { useSettingsStore } from '@/stores/settingsStore';
import { confirmResetPageData, openDevtoolsWithToast } from './developerTools';
import { MenuButton, MenuEntry } from './MenuButton';
import { exportPageData, importPageData } from './pageDataFile';

export function ToolsMenu() {
  const { t } = useTranslation();
  const devMode = useSettingsStore((s) => s.settings.dev_mode);
  return (
    <MenuButton icon="dots-horizontal" label={t('menu.tools')}>
      <MenuEntry icon="download" label={t('menu.exportData')} onSelect={() => void exportPageData()} />
      <MenuEntry icon="upload" label={t('menu.importData')} onSelect={() => void importPageData()} />
      {devMode && (
        <>
          <DropdownMenuSeparator />
          <MenuEntry icon="code" label={t('menu.openDevtools')} onSelect={() => void openDevtoolsWithToast()} />
          <MenuEntry icon="refresh" label={t('menu.reloadApp')} onSelect={() => window.location.reload()} />
          <MenuEntry icon="database" label={t('menu.resetAllData')} danger onSelect={() => confirmResetPageData()} />
        </>
      )}
    </MenuButton>
  );
}
