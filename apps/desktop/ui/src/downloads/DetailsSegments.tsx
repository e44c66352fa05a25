import { useTranslation } from 'react-i18next';
import { Icon } from '@/icons/Icon';
import { cn } from '@/kit/cn';
import { formatBytes } from '@/lib/format';
import { leftToRight } from '@/lib/bidi';
import type { Download } from '@/types';
import { DoneOfTotal } from './DoneOfTotal';
import { isOpenEnded, segmentLength, segmentPercent, shownNumber, streamsNow } from './segmentGeometry';

/** Equal cells, one per segment, and a short scrolling list under them. */
export function DetailsSegments({ download }: { download: Download }) {
  const { t } = useTranslation();
  const segments = Array.isArray(download.segments) ? download.segments : [];
  if (segments.length === 0) return null;
  return (
    <div className="flex flex-col gap-2" data-details-segments="">
      <div className="flex items-center gap-2 text-sm font-medium">
        <Icon name="collection" className="size-4 text-muted-foreground" />
        {t('downloadInfo.segmentsCount', { n: segments.length })}
      </div>
      <div data-segment-map="" className="flex h-3 gap-px overflow-hidden rounded">
        {segments.map((segment, i) => {
          const downloaded = leftToRight(formatBytes(shownNumber(segment.downloaded)));
          const size = isOpenEnded(segment)
            ? streamsNow(download, segment)
              ? t('downloadItem.streaming', { size: downloaded })
              : downloaded
            : leftToRight(formatBytes(segmentLength(segment)));
          return (
            <div
              key={i}
              className="relative h-full flex-1 bg-dark-200 dark:bg-dark-700"
              title={t('downloadInfo.segmentBarTitle', { n: i + 1, downloaded, size })}
              data-details-cell={i + 1}
            >
              <div data-bar-fill="" className={cn('h-full bg-primary-500')} style={{ width: `${segmentPercent(segment)}%` }} />
            </div>
          );
        })}
      </div>
      <div className="h-24 overflow-y-auto rounded-md border p-2 text-xs">
        {segments.map((segment, i) => (
          <div key={i} className="flex justify-between gap-2 py-0.5">
            <span className="text-muted-foreground">{t('downloadInfo.segmentN', { n: i + 1 })}</span>
            {isOpenEnded(segment) ? (
              <span>
                {formatBytes(shownNumber(segment.downloaded))}
                {streamsNow(download, segment) && ` ${t('downloadInfo.streamingShort')}`}
              </span>
            ) : (
              <DoneOfTotal done={formatBytes(shownNumber(segment.downloaded))} total={formatBytes(segmentLength(segment))} />
            )}
          </div>
        ))}
      </div>
    </div>
  );
}
