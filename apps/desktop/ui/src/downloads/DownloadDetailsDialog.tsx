import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { engineErrorText } from '@/bridge/engineErrorText';
import { Icon, type IconName } from '@/icons/Icon';
import { Badge, Separator } from '@/kit/layout';
import { Button } from '@/kit/Button';
import { Progress } from '@/kit/controls';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '@/kit/Dialog';
import { cn } from '@/kit/cn';
import { FileNameText } from '@/kit/FileNameText';
import { addressPieces, shownAddress } from '@/lib/addressText';
import { formatBytes } from '@/lib/format';
import { useCategoriesStore } from '@/stores/categoriesStore';
import { displayCategoryName, displayQueueName } from '@/stores/folders';
import { useDownloadsStore } from '@/stores/downloadsStore';
import { useQueuesStore } from '@/stores/queuesStore';
import type { Download } from '@/types';
import { DestinationEditor } from './DestinationEditor';
import { DetailsSegments } from './DetailsSegments';
import { DetailsSpeedLimit } from './DetailsSpeedLimit';
import { detailDate, detailRemaining, detailSpeed } from './detailsFormats';
import * as actions from './rowActions';
import { DoneOfTotal } from './DoneOfTotal';
import { downloadPercent, shownNumber } from './segmentGeometry';
import { savedWithoutSoundText } from './soundNotice';
import { shownRate } from './speedSampler';

const STATUS_LINE: Record<string, { icon: IconName; colour: string; label: string } | undefined> = {
  completed: { icon: 'check-circle', colour: 'text-primary', label: 'status.completed' },
  downloading: { icon: 'download', colour: 'text-primary', label: 'status.downloading' },
  paused: { icon: 'pause', colour: 'text-amber-500', label: 'status.paused' },
  failed: { icon: 'exclamation-circle', colour: 'text-destructive', label: 'status.failed' },
  queued: { icon: 'clock', colour: 'text-muted-foreground', label: 'status.queued' },
  pending: { icon: 'clock', colour: 'text-muted-foreground', label: 'status.queued' },
};

const LIMITED = ['downloading', 'paused', 'queued', 'pending'];

/** The category the file name's extension points to, not the one stored on the record. */
function useExtensionCategory(filename: string) {
  return useCategoriesStore((s) => {
    const dot = filename.lastIndexOf('.');
    if (dot < 0) return undefined;
    const ext = filename.slice(dot + 1).toLowerCase();
    return [...s.categories.values()].find((c) => c.extensions.includes(ext));
  });
}

function Fact({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="flex flex-col gap-0.5">
      <span className="text-xs text-muted-foreground">{label}</span>
      <span className="text-sm">{children}</span>
    </div>
  );
}

export interface DownloadDetailsDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  download: Download | null | undefined;
}

export function DownloadDetailsDialog({ open, onOpenChange, download }: DownloadDetailsDialogProps) {
  // The row that opened it holds still under the dialog's backdrop: the figures come from the store.
  const live = useDownloadsStore((s) => (download ? s.downloads.get(download.id) : undefined)) ?? download;
  if (!live) return null;
  return <DetailsBody open={open} onOpenChange={onOpenChange} download={live} />;
}

function DetailsBody({ open, onOpenChange, download }: { open: boolean; onOpenChange: (o: boolean) => void; download: Download }) {
  const { t, i18n } = useTranslation();
  const status = String(download.status);
  const rate = shownRate(
    { downloaded: shownNumber(download.downloaded), size: download.size, speed: shownNumber(download.speed), eta: download.eta },
    open && status === 'downloading',
  );
  const queue = useQueuesStore((s) => s.queues.get(download.queue_id));
  const category = useExtensionCategory(String(download.filename ?? ''));
  const percent = downloadPercent(download);
  const size = shownNumber(download.size);
  const look = STATUS_LINE[status] ?? { icon: 'clock', colour: 'text-muted-foreground', label: '' };
  const na = t('downloadInfo.na');
  // As the row and the completion toast say it.
  const silent = savedWithoutSoundText(download, t);
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="flex max-h-[85vh] max-w-[600px] flex-col gap-0 p-0" data-details-dialog={status}>
        <DialogHeader className="px-6 pb-3 pt-6 pe-12">
          <DialogTitle className="flex min-w-0 items-center gap-2">
            <Icon name="document" className="size-5 shrink-0" />
            <FileNameText name={download.filename} />
          </DialogTitle>
          <DialogDescription>{t('downloadInfo.desc')}</DialogDescription>
        </DialogHeader>
        <div className="flex min-h-0 flex-1 flex-col gap-4 overflow-y-auto px-6 pb-4">
          <div className={cn('flex items-center gap-2 text-sm font-medium', look.colour)} data-status-line="">
            <Icon name={look.icon} className="size-5" />
            <span className="flex-1">{look.label ? t(look.label) : status}</span>
            {status !== 'completed' && status !== 'failed' && (
              <Badge dir="ltr">{`${Math.round(percent)}%`}</Badge>
            )}
          </div>
          {silent && (
            <p className="rounded-md border border-amber-500/40 bg-amber-500/10 p-3 text-sm text-amber-700 dark:text-amber-400" data-saved-without-sound="">
              {silent}
            </p>
          )}
          {download.error && (
            <p dir="auto" className="rounded-md border border-destructive/40 bg-destructive/10 p-3 text-sm text-destructive">
              {engineErrorText(download.error)}
            </p>
          )}
          {status === 'downloading' && (
            <div className="flex flex-col gap-3 rounded-lg border p-4" data-live-stats="">
              <div className="flex items-center gap-2 text-sm font-medium">
                <Icon name="chart-bar" className="size-4 animate-pulse text-primary" />
                {t('downloadInfo.liveStats')}
              </div>
              <Progress value={percent} />
              <div className="flex justify-between text-xs text-muted-foreground">
                <DoneOfTotal done={formatBytes(shownNumber(download.downloaded))} total={size > 0 ? formatBytes(size) : t('downloadItem.unknown')} />
                <span dir="ltr">{`${Math.round(percent)}%`}</span>
              </div>
              <div className="grid grid-cols-2 gap-3">
                <Fact label={t('downloadInfo.speed')}>
                  <span dir="ltr" className="text-primary" data-sampled-speed="">
                    {detailSpeed(rate.speed)}
                  </span>
                </Fact>
                <Fact label={t('downloadInfo.timeRemaining')}>
                  <span dir="ltr">{detailRemaining(rate.remaining) ?? t('downloadInfo.calculating')}</span>
                </Fact>
              </div>
            </div>
          )}
          {LIMITED.includes(status) && <DetailsSpeedLimit download={download} />}
          <Separator />
          <div className="grid grid-cols-2 gap-3">
            <Fact label={t('downloadInfo.size')}>
              <span dir="ltr">{size > 0 ? formatBytes(size) : t('downloadItem.unknown')}</span>
            </Fact>
            <Fact label={t('downloadInfo.downloaded')}>
              <span dir="ltr">{formatBytes(shownNumber(download.downloaded))}</span>
            </Fact>
            <Fact label={t('downloadInfo.started')}>{detailDate(download.created_at, i18n.language) ?? na}</Fact>
            {/* A download still under way has no completion to speak of. */}
            {status === 'completed' && <Fact label={t('status.completed')}>{detailDate(download.completed_at, i18n.language) ?? na}</Fact>}
            <Fact label={t('newDownload.queue')}>
              <span className="inline-flex items-center gap-2">
                {queue && <span className="size-2.5 rounded-full" style={{ backgroundColor: queue.color }} />}
                <span dir="auto">{queue ? displayQueueName(queue) : t('downloadItem.unknown')}</span>
              </span>
            </Fact>
            {category && (
              <Fact label={t('newDownload.category')}>
                <span dir="auto" data-details-category="">
                  {displayCategoryName(category)}
                </span>
              </Fact>
            )}
          </div>
          <Separator />
          <DestinationEditor download={download} open={open} />
          <div className="flex flex-col gap-2">
            <div className="flex items-center gap-2 text-sm font-medium">
              <Icon name="globe-alt" className="size-4 text-muted-foreground" />
              {t('newDownload.url')}
            </div>
            {/* Each piece of the address up to a "/", "?" or "&" is one
                block, laid on a line whole when it fits: lines end there,
                not after a "-" of the file name. Only a piece longer than the
                line is cut inside, anywhere. Two lines at most, clipped
                inside the padding, where a third one showed its top; not
                by a line clamp, which WebKit applies to such blocks as one
                line with an ellipsis in its middle. */}
            <div className="rounded-md bg-muted p-2 font-mono text-xs">
              <p dir="auto" data-details-address="" className="max-h-[2lh] overflow-hidden [overflow-wrap:anywhere]">
                {addressPieces(shownAddress(download.url)).map((piece, at) => (
                  <span key={at} className="inline-block">
                    {piece}
                  </span>
                ))}
              </p>
            </div>
          </div>
          {Array.isArray(download.segments) && download.segments.length > 0 && (
            <>
              <Separator />
              <DetailsSegments download={download} />
            </>
          )}
        </div>
        <DialogFooter className="flex-row flex-wrap gap-2 border-t px-6 py-3 sm:justify-start">
          <Button size="sm" variant="ghost" onClick={() => void actions.copyDownloadUrl(download)}>
            <Icon name="clipboard-copy" className="size-4" />
            {t('downloadItem.copyUrl')}
          </Button>
          {status === 'completed' && (
            <>
              <Button size="sm" variant="ghost" onClick={() => void actions.openDownloadedFile(download)} data-details-open-file="">
                <Icon name="document-download" className="size-4" />
                {t('downloadItem.openFile')}
              </Button>
              <Button size="sm" variant="ghost" onClick={() => void actions.showDownloadInFolder(download)}>
                <Icon name="folder-open" className="size-4" />
                {t('categories.openFolder')}
              </Button>
            </>
          )}
          {status === 'failed' && (
            <Button size="sm" variant="ghost" onClick={() => void actions.retryDownload(download.id)}>
              <Icon name="refresh" className="size-4" />
              {t('common.retry')}
            </Button>
          )}
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
