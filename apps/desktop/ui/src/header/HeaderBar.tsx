import { useMemo } from 'react';
import { useTranslation } from 'react-i18next';
import { DRAG_REGION_ATTRIBUTE } from '@/bridge/contract';
import { ToolButton } from '@/kit/chrome';
import { Icon } from '@/icons/Icon';
import { useVisibleDownloads, useDownloadsStore } from '@/stores/downloadsStore';
import { useQueuesStore } from '@/stores/queuesStore';
import { useUiStore } from '@/stores/uiStore';
import { AddMenu } from './AddMenu';
import { AppearanceButton, LanguageButton, SettingsButton } from './EndButtons';
import { removeMenuState, runningQueues, startableQueues } from './menuState';
import { QueueRunMenu } from './QueueRunMenu';
import { RemoveMenu } from './RemoveMenu';
import { ToolsMenu } from './ToolsMenu';

function SidebarToggle() {
  const { t } = useTranslation();
  const collapsed = useUiStore((s) => s.sidebarCollapsed);
  const label = collapsed ? t('shell.expandSidebar') : t('shell.collapseSidebar');
  return (
    <button
      type="button"
      title={label}
      aria-pressed={!collapsed}
      onClick={() => useUiStore.getState().toggleSidebar()}
      className="inline-flex size-10 shrink-0 items-center justify-center rounded-md text-dark-600 outline-none transition-colors duration-150 hover:bg-dark-100 focus-visible:ring-2 focus-visible:ring-primary-700 aria-pressed:bg-dark-100 dark:text-dark-300 dark:hover:bg-dark-750 dark:aria-pressed:bg-dark-750"
    >
      <Icon name="menu" className="size-6" />
      <span className="sr-only">{label}</span>
    </button>
  );
}

/** The bar across the top of the content column: the page's main commands. */
export function HeaderBar() {
  const { t } = useTranslation();
  const listed = useVisibleDownloads();
  const queues = useQueuesStore((s) => s.queues);
  // Whether any is selected, not how many: the header stays as it is while a selection grows.
  const anySelected = useDownloadsStore((s) => s.selectedIds.size > 0);
  const startable = useMemo(() => startableQueues(listed, queues), [listed, queues]);
  const running = useMemo(() => runningQueues(listed, queues), [listed, queues]);
  const remove = useMemo(() => removeMenuState(listed, anySelected ? 1 : 0), [listed, anySelected]);
  return (
    <header
      {...{ [DRAG_REGION_ATTRIBUTE]: '' }}
      data-header-bar
      className="@container/header flex h-16 shrink-0 items-center justify-between gap-2 border-b border-dark-200 bg-white px-3 dark:border-dark-700 dark:bg-dark-900"
    >
      <nav className="flex min-w-0 items-center gap-1">
        <SidebarToggle />
        <AddMenu />
        <QueueRunMenu kind="start" queues={startable} />
        <QueueRunMenu kind="pause" queues={running} />
        <RemoveMenu state={remove} />
        <ToolButton
          icon="view-list"
          label={t('menu.queues')}
          onClick={() => useUiStore.getState().setShowQueueManagerDialog(true)}
        />
        <ToolsMenu />
      </nav>
      <div className="flex shrink-0 items-center gap-1">
        <AppearanceButton />
        <LanguageButton />
        <SettingsButton />
      </div>
    </header>
  );
}
