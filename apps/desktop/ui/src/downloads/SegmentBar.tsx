import { useTranslation } from 'react-i18next';
import { cn } from '@/kit/cn';
import { Progress } from '@/kit/controls';
import { formatBytes } from '@/lib/format';
import { leftToRight } from '@/lib/bidi';
import type { Download } from '@/types';
import { DoneOfTotal } from './DoneOfTotal';
import { segmentGeometry, type SegmentBlock } from './segmentGeometry';

function useBlockTexts() {
  const { t } = useTranslation();
  return {
    title: (b: SegmentBlock) =>
      t('downloadItem.segmentTitle', {
        n: b.n,
        detail: leftToRight(b.title.detail.kind === 'bytes' ? formatBytes(b.title.detail.value) : `${b.title.detail.value}%`),
      }),
    cell: (b: SegmentBlock) =>
      b.cell.kind === 'complete' ? (
        t('downloadItem.complete')
      ) : b.cell.kind === 'streaming' ? (
        t('downloadItem.streaming', { size: formatBytes(b.cell.downloaded) })
      ) : b.cell.kind === 'received' ? (
        <DoneOfTotal done={formatBytes(b.cell.downloaded)} />
      ) : (
        <DoneOfTotal done={formatBytes(b.cell.downloaded)} total={formatBytes(b.cell.length)} separator="/" />
      ),
  };
}

/**
 * The expanded row's segment blocks and their grid. The map runs from the
 * page's start side, as the grid does: segment 1 at the right in Arabic.
 */
export function SegmentBar({ download }: { download: Download }) {
  const { t } = useTranslation();
  const texts = useBlockTexts();
  const blocks = segmentGeometry(download);
  if (blocks.length === 0) return null;
  return (
    <div className="flex flex-col gap-2">
      <span className="text-xs font-medium text-muted-foreground">{t('downloadItem.segments')}</span>
      <div data-segment-map="" className="relative h-3 overflow-hidden rounded bg-dark-200 dark:bg-dark-700">
        {blocks.map((b) => (
          <div
            key={b.n}
            data-segment-block={b.n}
            title={texts.title(b)}
            className="absolute inset-y-0 border-e border-background/60"
            style={{ insetInlineStart: `${b.start}%`, width: `${b.width}%` }}
          >
            <div
              data-bar-fill=""
              className={cn('h-full transition-[width] duration-300', b.active ? 'bg-primary-500' : 'bg-transparent')}
              style={{ width: `${b.fill}%` }}
            />
          </div>
        ))}
      </div>
      <div className="grid grid-cols-2 gap-x-4 gap-y-2">
        {blocks.map((b) => (
          <div key={b.n} className="flex flex-col gap-1 text-xs">
            <div className="flex justify-between gap-2">
              <span className="text-muted-foreground">{t('downloadItem.segShort', { n: b.n })}</span>
              <span data-segment-cell={b.n}>{texts.cell(b)}</span>
            </div>
            <Progress value={b.fill} className="h-1" />
          </div>
        ))}
      </div>
    </div>
  );
}
