import type { MouseEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { cn } from '@/kit/cn';
import type { ConsoleLogEntry } from '@/stores/uiStore';
import { dataBlock, entryTime, levelKey, shownData } from './consoleLines';
import { LEVEL_TEXT, LevelIcon } from './levelLook';

export function ConsoleEntryBlock({
  entry,
  selected,
  onClick,
  onContextMenu,
}: {
  entry: ConsoleLogEntry;
  selected: boolean;
  onClick: (event: MouseEvent) => void;
  onContextMenu: () => void;
}) {
  const { t, i18n } = useTranslation();
  const data = shownData(entry.data);
  return (
    <div
      data-entry={entry.id}
      data-level={entry.level}
      aria-selected={selected}
      onClick={onClick}
      onContextMenu={onContextMenu}
      className={cn(
        'flex flex-col gap-1 rounded px-2 py-1',
        entry.level === 'error' && 'bg-danger-600/5',
        entry.level === 'warn' && 'bg-amber-500/5',
        selected ? 'bg-muted' : 'hover:bg-dark-100/60 dark:hover:bg-dark-800/60',
      )}
    >
      <div className="flex items-center gap-2">
        {/* In the page's direction: an Arabic time reads "9:20:42 م" right to left. */}
        <span className="text-[11px] text-muted-foreground tabular-nums" data-entry-time="">
          {entryTime(entry, i18n.language)}
        </span>
        <span className={cn('flex items-center gap-1 text-xs font-semibold', LEVEL_TEXT[entry.level])}>
          <LevelIcon level={entry.level} className="size-3.5" />
          {t(levelKey(entry.level))}
        </span>
      </div>
      <div className="flex flex-col gap-1 ps-4">
        <p dir="auto" className="select-text whitespace-pre-wrap break-all">
          {entry.message}
        </p>
        {data !== undefined && (
          <pre dir="ltr" className="overflow-x-auto rounded bg-dark-100 p-2 text-[11px] text-muted-foreground dark:bg-dark-800" data-entry-data="">
            {dataBlock(data)}
          </pre>
        )}
      </div>
    </div>
  );
}
