import { useTranslation } from 'react-i18next';
import { Icon } from '@/icons/Icon';
import { cn } from '@/kit/cn';
import { formatSpeed } from '@/lib/format';
import { useDownloadsStore } from '@/stores/downloadsStore';
import { totalSpeed } from './activeDownloads';

export function NetworkSpeedFooter({ mini }: { mini: boolean }) {
  const { t } = useTranslation();
  const value = formatSpeed(useDownloadsStore((s) => totalSpeed(s.downloads)));
  const label = t('sidebar.network');
  return (
    <div
      data-section="network"
      title={`${label}: ${value}`}
      className={cn(
        'shrink-0 border-t border-border p-3 text-dark-600 dark:text-dark-300',
        mini ? 'flex flex-col items-center gap-1 text-xs' : 'flex items-center gap-2 text-sm',
      )}
    >
      <Icon name="lightning-bolt" className="size-6 text-primary-600" />
      {mini ? null : <span className="min-w-0 flex-1 truncate font-medium">{label}</span>}
      <span dir="ltr" className="whitespace-nowrap font-medium tabular-nums text-dark-900 dark:text-dark-100">
        {value}
      </span>
    </div>
  );
}
