import { memo, useEffect, useRef, useState, type MouseEvent } from 'react';
import { ContextMenu as ContextPrimitive, DropdownMenu as DropdownPrimitive } from 'radix-ui';
import { useTranslation } from 'react-i18next';
import { isDesktopShell, toError } from '@/bridge/client';
import { engine } from '@/bridge/engine';
import { CategoryBadgeIcon, categoryBadgeGlyph } from '@/icons/categoryBadgeGlyph';
import { Icon } from '@/icons/Icon';
import { Checkbox } from '@/kit/controls';
import { ContextMenu, ContextMenuContent, ContextMenuTrigger } from '@/kit/ContextMenu';
import { DropdownMenu, DropdownMenuContent, DropdownMenuTrigger } from '@/kit/DropdownMenu';
import { cn } from '@/kit/cn';
import { FileNameText } from '@/kit/FileNameText';
import { formatKilobytesPerSecond } from '@/lib/format';
import { useCategoriesStore } from '@/stores/categoriesStore';
import { useDownloadsStore } from '@/stores/downloadsStore';
import { displayCategoryName } from '@/stores/folders';
import { useQueuesStore } from '@/stores/queuesStore';
import type { Download } from '@/types';
import { DownloadDetailsDialog } from './DownloadDetailsDialog';
import { DownloadStatusBadge } from './DownloadStatusBadge';
import { DownloadStatusIcon } from './DownloadStatusIcon';
import { ExpandedPanel } from './ExpandedPanel';
import { RemoveDownloadDialog } from './RemoveDownloadDialog';
import { RowInfoLine, RowProgress } from './RowFigures';
import { RowMenuBody } from './RowMenu';
import { RowShell } from './RowWrapper';
import * as actions from './rowActions';
import { isRowClick } from './rowClick';
import { rowMenuEntries, type RowMenuEntry } from './rowMenuItems';
import { PRIMARY_ACTION, type RowAction } from './statusLook';

type MenuAction = Extract<RowMenuEntry, { kind: 'item' }>['action'];

/**
 * Asks whether a completed download's file is still there, once per path:
 * a name the engine cleans at its start, or a move, gives the row another
 * path, and an answer about the old one says nothing of the file.
 */
export function useFilePresent(download: Download): boolean | null {
  const [answer, setAnswer] = useState<{ path: string; present: boolean } | null>(null);
  const completed = download.status === 'completed';
  const path = actions.filePath(download);
  const present = answer !== null && answer.path === path ? answer.present : null;
  useEffect(() => {
    if (!completed || present !== null || !isDesktopShell()) return;
    let live = true;
    engine
      .fileExists(path)
      .then((exists) => live && setAnswer({ path, present: exists !== false }))
      .catch((error) => {
        console.error('Failed to check file existence:', toError(error).message);
        if (live) setAnswer({ path, present: true });
      });
    return () => {
      live = false;
    };
  }, [completed, present, path]);
  return present;
}

/**
 * True from the first time `open` is true on. A row's dialogs are left out
 * until first opened: built closed in every row, they cost more than the row
 * itself on each focus or selection change. Kept afterwards so that closing
 * still plays its way out.
 */
function useOpenedOnce(open: boolean): boolean {
  const [opened, setOpened] = useState(open);
  if (open && !opened) setOpened(true);
  return opened || open;
}

function CategoryBadge({ categoryId }: { categoryId: string | null }) {
  const category = useCategoriesStore((s) => (categoryId ? s.categories.get(categoryId) : undefined));
  if (!category) return null;
  return (
    <span className="inline-flex shrink-0 items-center gap-1 rounded bg-muted px-1.5 py-0.5 text-[10px] font-medium text-muted-foreground">
      <CategoryBadgeIcon glyph={categoryBadgeGlyph(category.icon, category.name)} className="size-3" />
      <span dir="auto">{displayCategoryName(category)}</span>
    </span>
  );
}

export interface DownloadRowProps {
  download: Download;
  isFocused: boolean;
}

/** One download of the list: header, progress and figures, menus, and the expanded panel. */
export const DownloadRow = memo(function DownloadRow({ download, isFocused }: DownloadRowProps) {
  const { t } = useTranslation();
  const id = download.id;
  const selected = useDownloadsStore((s) => s.selectedIds.has(id));
  const anySelected = useDownloadsStore((s) => s.selectedIds.size > 0);
  const queue = useQueuesStore((s) => s.queues.get(download.queue_id));
  const [expanded, setExpanded] = useState(false);
  const [detailsOpen, setDetailsOpen] = useState(false);
  const [removeOpen, setRemoveOpen] = useState(false);
  const detailsUsed = useOpenedOnce(detailsOpen);
  const removeUsed = useOpenedOnce(removeOpen);
  const filePresent = useFilePresent(download);
  const rowRef = useRef<HTMLDivElement>(null);
  const headerRef = useRef<HTMLDivElement>(null);
  const status = String(download.status);
  const primary = PRIMARY_ACTION[status];
  const ownLimit = Number(download.speed_limit) > 0 ? Number(download.speed_limit) : null;

  const run = (action: RowAction | MenuAction) => {
    switch (action) {
      case 'pause':
        return void actions.pauseDownload(id);
      case 'resume':
        return void actions.resumeDownload(id);
      case 'retry':
        return void actions.retryDownload(id);
      case 'stop':
        return void actions.stopDownload(id);
      case 'openFile':
        return void actions.openDownloadedFile(download);
      case 'openFolder':
        return void actions.openDownloadFolder(download);
      case 'copyUrl':
        return void actions.copyDownloadUrl(download);
      case 'details':
        return setDetailsOpen(true);
      case 'select':
        return useDownloadsStore.getState().toggleSelected(id, false);
      case 'remove':
        return setRemoveOpen(true);
    }
  };

  const onClick = (event: MouseEvent<HTMLDivElement>) => {
    const row = rowRef.current;
    if (!row || !isRowClick(row, event.target)) return;
    const store = useDownloadsStore.getState();
    store.setFocusedId(id);
    if (!headerRef.current?.contains(event.target as Node)) return;
    if (store.selectedIds.size > 0 || event.shiftKey) store.toggleSelected(id, event.shiftKey);
    else setExpanded((e) => !e);
  };

  const entries = rowMenuEntries(status, selected);
  const menuProps = {
    entries,
    currentQueueId: download.queue_id,
    onAction: run,
    onQueue: (queueId: string) => actions.moveRowToQueue(id, queueId),
  };

  return (
    <RowShell download={download}>
      <div>
        <ContextMenu>
          <ContextMenuTrigger asChild>
            <div
              ref={rowRef}
              data-download-item=""
              data-download-id={id}
              data-selected={selected ? '' : undefined}
              data-focused={isFocused ? '' : undefined}
              onClick={onClick}
              className={cn(
                'overflow-hidden rounded-lg border bg-card text-card-foreground',
                // The focused row's ring shows its change at once; beside it
                // a fade of the border and tint is hardly seen, yet the window
                // draws every frame of it, and each key press waited on them.
                !isFocused && 'transition-colors duration-150',
                selected && 'border-primary bg-primary/5',
                isFocused && 'ring-2 ring-inset ring-primary',
              )}
            >
              <div ref={headerRef} className="flex items-stretch gap-2 py-2 pe-2 ps-1" data-row-header="">
                <button
                  type="button"
                  aria-expanded={expanded}
                  data-chevron=""
                  onClick={() => setExpanded((e) => !e)}
                  className="flex w-6 shrink-0 items-center justify-center rounded text-muted-foreground hover:bg-muted"
                >
                  <Icon
                    name="chevron-right"
                    className={cn('size-4 transition-transform duration-200', expanded ? 'rotate-90' : 'rtl:rotate-180')}
                  />
                </button>
                {anySelected && (
                  <span className="flex items-center">
                    <Checkbox
                      checked={selected}
                      aria-label={t(selected ? 'downloadItem.deselect' : 'downloadItem.select')}
                      onClick={(e) => {
                        e.stopPropagation();
                        useDownloadsStore.getState().toggleSelected(id, e.shiftKey);
                      }}
                    />
                  </span>
                )}
                {queue && (
                  <span className="w-1 shrink-0 self-stretch rounded-full" style={{ backgroundColor: queue.color }} data-queue-bar="" />
                )}
                <span className="flex items-center">
                  <DownloadStatusIcon status={status} />
                </span>
                <div className="flex min-w-0 flex-1 flex-col justify-center gap-1">
                  <div className="flex min-w-0 items-center gap-2">
                    <FileNameText
                      name={String(download.filename ?? '')}
                      className="text-sm font-medium [unicode-bidi:isolate]"
                      data-filename=""
                    />
                    <DownloadStatusBadge status={status} />
                    {status === 'completed' && filePresent === false && (
                      <span className="shrink-0 rounded bg-orange-500/10 px-1.5 py-0.5 text-[10px] font-medium text-orange-600" data-moved="">
                        {t('downloadItem.moved')}
                      </span>
                    )}
                    {ownLimit !== null && (
                      <span className="inline-flex shrink-0 items-center gap-1 rounded bg-muted px-1.5 py-0.5 text-[10px] font-medium text-muted-foreground" data-own-limit="">
                        <Icon name="lightning-bolt" className="size-3" />
                        <span dir="ltr">{formatKilobytesPerSecond(Math.round(ownLimit / 1024))}</span>
                      </span>
                    )}
                    <CategoryBadge categoryId={download.category_id} />
                  </div>
                  <RowProgress download={download} />
                  <RowInfoLine download={download} />
                </div>
                {primary && (
                  <button
                    type="button"
                    title={t(primary.label)}
                    aria-label={t(primary.label)}
                    data-primary-action={primary.action}
                    onClick={() => run(primary.action)}
                    className={cn('flex size-8 shrink-0 items-center justify-center self-center rounded-md hover:bg-muted', primary.colour)}
                  >
                    <Icon name={primary.icon} className="size-5" />
                  </button>
                )}
                <DropdownMenu>
                  <DropdownMenuTrigger asChild>
                    <button
                      type="button"
                      aria-label={String(download.filename ?? '')}
                      data-row-menu-button=""
                      className="flex size-8 shrink-0 items-center justify-center self-center rounded-md text-muted-foreground hover:bg-muted"
                    >
                      <Icon name="dots-horizontal" className="size-5" />
                    </button>
                  </DropdownMenuTrigger>
                  <DropdownMenuContent align="end" className="min-w-48" data-row-menu="">
                    <RowMenuBody primitives={DropdownPrimitive} {...menuProps} />
                  </DropdownMenuContent>
                </DropdownMenu>
              </div>
              <div
                className={cn(
                  'grid transition-[grid-template-rows,opacity] duration-200',
                  expanded ? 'grid-rows-[1fr] opacity-100' : 'grid-rows-[0fr] opacity-0',
                )}
              >
                <div className="min-h-0 overflow-hidden">{expanded && <ExpandedPanel download={download} />}</div>
              </div>
            </div>
          </ContextMenuTrigger>
          <ContextMenuContent className="min-w-48" data-row-menu="">
            <RowMenuBody primitives={ContextPrimitive} {...menuProps} />
          </ContextMenuContent>
        </ContextMenu>
        {detailsUsed && <DownloadDetailsDialog open={detailsOpen} onOpenChange={setDetailsOpen} download={download} />}
        {removeUsed && (
          <RemoveDownloadDialog
            open={removeOpen}
            onOpenChange={setRemoveOpen}
            download={download}
            onConfirm={(deleteFile) => {
              setRemoveOpen(false);
              void actions.removeWithToasts(id, deleteFile);
            }}
          />
        )}
      </div>
    </RowShell>
  );
});
