import { useTranslation } from 'react-i18next';
import { cn } from '@/kit/cn';
import { BADGE_COLOURS, isKnownStatus } from './statusLook';

/** A small tinted label of the status; an unknown status shows its own text, muted. */
export function DownloadStatusBadge({ status }: { status: string }) {
  const { t } = useTranslation();
  const known = isKnownStatus(status);
  return (
    <span
      data-status-badge={String(status)}
      className={cn(
        'inline-flex shrink-0 items-center rounded px-1.5 py-0.5 text-[10px] font-medium',
        known ? BADGE_COLOURS[status] : BADGE_COLOURS.pending,
      )}
    >
      {known ? t(`status.${status}`) : String(status)}
    </span>
  );
}
