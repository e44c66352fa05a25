import { useTranslation } from 'react-i18next';
import { Progress, UnsizedProgress } from '@/kit/controls';
import { formatBytes, formatDuration, formatSpeed } from '@/lib/format';
import { engineErrorText } from '@/bridge/engineErrorText';
import { leftToRight } from '@/lib/bidi';
import type { Download } from '@/types';
import { DoneOfTotal } from './DoneOfTotal';
import { downloadPercent, shownNumber } from './segmentGeometry';
import { savedWithoutSoundText } from './soundNotice';

/** Only while downloading or paused; without a size it slides while it runs and stays empty when paused. */
export function RowProgress({ download }: { download: Download }) {
  const { status } = download;
  if (status !== 'downloading' && status !== 'paused') return null;
  if (shownNumber(download.size) > 0) return <Progress value={downloadPercent(download)} className="h-1.5" data-progress="determinate" />;
  return <UnsizedProgress running={status === 'downloading'} className="h-1.5" />;
}

/** Sizes, speed, time left or the error, in one small muted line. */
export function RowInfoLine({ download }: { download: Download }) {
  const { t } = useTranslation();
  const size = shownNumber(download.size);
  const speed = shownNumber(download.speed);
  const eta = shownNumber(download.eta);
  const downloading = download.status === 'downloading';
  const error = download.status === 'failed' && download.error ? engineErrorText(String(download.error)) : null;
  const silent = savedWithoutSoundText(download, t);
  return (
    <div className="flex min-w-0 items-center gap-3 text-xs text-muted-foreground" data-info-line="">
      <DoneOfTotal
        className="shrink-0"
        data-sizes=""
        done={formatBytes(shownNumber(download.downloaded))}
        total={size > 0 ? formatBytes(size) : undefined}
      />
      {downloading && speed > 0 && (
        <span dir="ltr" className="text-primary" data-speed="">
          {formatSpeed(speed)}
        </span>
      )}
      {downloading && eta > 0 && <span>{t('downloadItem.remaining', { time: leftToRight(formatDuration(eta)) })}</span>}
      {silent && (
        <span className="min-w-0 flex-1 truncate text-amber-700 dark:text-amber-400" title={silent} data-saved-without-sound="">
          {silent}
        </span>
      )}
      {error && (
        // The engine's messages are English: in a right-to-left page they
        // would otherwise be cut at their beginning.
        <span dir="auto" className="min-w-0 flex-1 truncate text-destructive" title={error}>
          {error}
        </span>
      )}
    </div>
  );
}
