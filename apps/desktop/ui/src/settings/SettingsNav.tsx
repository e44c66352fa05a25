import { Fragment } from 'react';
import { Icon } from '@/icons/Icon';
import { cn } from '@/kit/cn';
import { useUpdateStatusStore } from '@/stores/updateStatusStore';
import { useT } from './fields';
import { TAB_GROUPS, type SettingsTab } from './tabs';

export function SettingsNav({ tab, onTab, version }: { tab: SettingsTab; onTab: (tab: SettingsTab) => void; version: string }) {
  const t = useT();
  const ready = useUpdateStatusStore((s) => s.status === 'ready');
  return (
    <nav
      aria-label={t('settings.title')}
      data-testid="settings-nav"
      className="flex min-h-0 w-56 shrink-0 flex-col gap-1 overflow-y-auto border-e border-dark-200 bg-dark-50 p-3 dark:border-dark-700 dark:bg-dark-900"
    >
      {TAB_GROUPS.map((group, index) => (
        <Fragment key={group[0].id}>
          {index > 0 && <hr className="my-2 border-dark-200 dark:border-dark-700" />}
          {group.map((entry) => (
            <button
              key={entry.id}
              type="button"
              data-tab={entry.id}
              aria-current={tab === entry.id ? 'page' : undefined}
              onClick={() => onTab(entry.id)}
              className={cn(
                'flex items-center gap-3 rounded-md px-3 py-2 text-start text-sm outline-none transition-colors duration-150',
                'focus-visible:ring-2 focus-visible:ring-primary-700',
                tab === entry.id
                  ? 'bg-white font-medium text-dark-900 shadow-sm dark:bg-dark-750 dark:text-dark-100'
                  : 'text-dark-600 hover:bg-dark-100 dark:text-dark-300 dark:hover:bg-dark-800',
              )}
            >
              <Icon name={entry.icon} className="size-4" />
              {t(entry.titleKey)}
            </button>
          ))}
        </Fragment>
      ))}
      <div className="mt-auto flex flex-col">
        <hr className="mb-2 border-dark-200 dark:border-dark-700" />
        <button
          type="button"
          data-testid="version-foot"
          onClick={() => onTab('about')}
          className="flex items-center justify-between gap-2 rounded-md px-3 py-2 text-xs text-muted-foreground outline-none hover:bg-dark-100 focus-visible:ring-2 focus-visible:ring-primary-700 dark:hover:bg-dark-800"
        >
          <span dir="ltr" className="tabular-nums">
            v{version}
          </span>
          {ready && (
            <span className="flex items-center gap-1.5 text-primary-600 dark:text-primary-400" data-testid="update-dot">
              <span aria-hidden className="size-2 rounded-full bg-primary-600" />
              {t('update.badge')}
            </span>
          )}
        </button>
      </div>
    </nav>
  );
}
