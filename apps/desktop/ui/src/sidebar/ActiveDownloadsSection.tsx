import { memo, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Icon } from '@/icons/Icon';
import { Progress, UnsizedProgress } from '@/kit';
import { cn } from '@/kit/cn';
import { FileNameText } from '@/kit/FileNameText';
import { useHeldUnderCover } from '@/kit/pageCover';
import { formatSpeed } from '@/lib/format';
import { useDownloadsStore } from '@/stores/downloadsStore';
import { activeEntries, cancelActive, togglePauseActive, type ActiveEntry } from './activeDownloads';
import { SectionBody, SectionHeader } from './SidebarSection';
import { useShownWindow } from './useShownWindow';

/** The space between two items (the section's 4 px). */
const ITEM_GAP = 4;

const ghostButton = cn(
  'flex size-5 items-center justify-center rounded text-dark-500 opacity-0 transition-opacity duration-150 dark:text-dark-400',
  'group-hover:opacity-100 focus-visible:opacity-100 hover:bg-dark-100 dark:hover:bg-dark-700',
  'outline-none focus-visible:ring-2 focus-visible:ring-primary-700',
);

type ItemProps = ActiveEntry;

/**
 * Whether an item would look the same: its texts, and its bar to half a
 * percent (under a pixel of the sidebar). With many running downloads every
 * batch of events makes new entries; items that look the same are not drawn
 * again.
 */
function looksSame(a: ItemProps, b: ItemProps): boolean {
  if (a.id !== b.id || a.filename !== b.filename || a.isPaused !== b.isPaused) return false;
  if (!a.isPaused && formatSpeed(a.speed) !== formatSpeed(b.speed)) return false;
  if (a.progress === null || b.progress === null) return a.progress === b.progress;
  return Math.round(a.progress) === Math.round(b.progress) && Math.round(a.progress * 2) === Math.round(b.progress * 2);
}

export const ActiveDownloadItem = memo(function ActiveDownloadItem({ id, filename, progress, speed, isPaused }: ItemProps) {
  const { t } = useTranslation();
  const toggleLabel = isPaused ? t('common.resume') : t('common.pause');
  return (
    <div data-active-download={id} data-shown-item className="group rounded-md border border-border p-2">
      <div className="flex items-center gap-1">
        <FileNameText name={filename} className="flex-1 text-xs text-dark-800 dark:text-dark-100" />
        <button type="button" title={toggleLabel} aria-label={toggleLabel} className={ghostButton} onClick={() => void togglePauseActive(id, isPaused)}>
          <Icon name={isPaused ? 'play' : 'pause'} className="size-3" />
        </button>
        <button
          type="button"
          title={t('common.cancel')}
          aria-label={t('common.cancel')}
          className={ghostButton}
          onClick={() => void cancelActive(id)}
        >
          <Icon name="x" className="size-3" />
        </button>
      </div>
      {progress === null ? <UnsizedProgress running={!isPaused} className="mt-1.5 h-1" /> : <Progress value={progress} className="mt-1.5 h-1" />}
      <div className="mt-1 flex items-center justify-between gap-2 text-[10px] text-muted-foreground">
        <span dir="ltr" className="tabular-nums">
          {progress === null ? null : `${Math.round(progress)}%`}
        </span>
        {isPaused ? (
          <span className="text-amber-600 dark:text-amber-400">{t('status.paused')}</span>
        ) : (
          <span dir="ltr" className="tabular-nums">
            {formatSpeed(speed)}
          </span>
        )}
      </div>
    </div>
  );
}, looksSame);

/** Running and paused downloads; nothing at all while there are none. */
export function ActiveDownloadsSection() {
  const { t } = useTranslation();
  // Under a dialog the items hold what they showed, as the list does.
  const downloads = useHeldUnderCover(useDownloadsStore((s) => s.downloads));
  const entries = useMemo(() => activeEntries(downloads), [downloads]);
  const [expanded, setExpanded] = useState(true);
  // Only the items in the sidebar's view are drawn, each at its own place.
  const shown = useShownWindow(entries.length, ITEM_GAP);
  if (entries.length === 0) return null;
  return (
    <section data-section="active" className="flex flex-col gap-1">
      <SectionHeader title={t('sidebar.active')} count={entries.length} expanded={expanded} onToggle={() => setExpanded((e) => !e)} />
      <SectionBody open={expanded}>
        <div ref={shown.watch} className="relative shrink-0" style={{ height: entries.length * shown.pitch - ITEM_GAP }}>
          {entries.slice(shown.from, shown.to).map((entry, i) => (
            <div key={entry.id} className="absolute inset-x-0" style={{ top: (shown.from + i) * shown.pitch }}>
              <ActiveDownloadItem {...entry} />
            </div>
          ))}
        </div>
      </SectionBody>
    </section>
  );
}
