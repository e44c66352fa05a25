import { useTranslation } from 'react-i18next';
import { DropdownMenuSeparator } from '@/kit/DropdownMenu';
import { useUiStore } from '@/stores/uiStore';
import { addLinksFromClipboard } from './clipboardLinks';
import { MenuButton, MenuEntry } from './MenuButton';

export function AddMenu() {
  const { t } = useTranslation();
  return (
    <MenuButton icon="plus" label={t('common.add')}>
      <MenuEntry icon="plus" label={t('menu.newDownload')} onSelect={() => useUiStore.getState().setShowNewDownloadDialog(true)} />
      <MenuEntry icon="clipboard-copy" label={t('menu.fromClipboard')} onSelect={() => void addLinksFromClipboard()} />
      <DropdownMenuSeparator />
      <MenuEntry
        icon="document-download"
        label={t('menu.importLinks')}
        onSelect={() => useUiStore.getState().setShowBatchImportDialog(true)}
      />
    </MenuButton>
  );
}
