import { useTranslation } from 'react-i18next';
import { DropdownMenuSeparator } from '@/kit/DropdownMenu';
import { useUiStore } from '@/stores/uiStore';
import { clearListedWithStatus } from './clearByStatus';
import type { RemoveMenuState } from './menuState';
import { MenuButton, MenuEntry } from './MenuButton';

export function RemoveMenu({ state }: { state: RemoveMenuState }) {
  const { t } = useTranslation();
  return (
    <MenuButton icon="trash" label={t('common.remove')} disabled={!state.any}>
      <MenuEntry
        icon="trash"
        label={t('menu.removeSelected')}
        disabled={!state.removeSelected}
        onSelect={() => useUiStore.getState().setShowBulkDeleteDialog(true)}
      />
      <DropdownMenuSeparator />
      <MenuEntry
        icon="check-circle"
        label={t('menu.clearCompleted')}
        disabled={!state.clearCompleted}
        onSelect={() => clearListedWithStatus('completed')}
      />
      <MenuEntry
        icon="exclamation-circle"
        label={t('menu.clearFailed')}
        disabled={!state.clearFailed}
        onSelect={() => clearListedWithStatus('failed')}
      />
    </MenuButton>
  );
}
