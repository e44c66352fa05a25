import { memo, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useShallow } from 'zustand/react/shallow';
import { Button } from '@/kit/Button';
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from '@/kit/DropdownMenu';
import { cn } from '@/kit/cn';
import { Separator } from '@/kit/layout';
import { useLabelsFit } from '@/kit/useLabelsFit';
import { useDownloadsStore, visibleDownloads } from '@/stores/downloadsStore';
import { displayQueueName } from '@/stores/folders';
import { queueList, useQueuesStore } from '@/stores/queuesStore';
import { useUiStore } from '@/stores/uiStore';
import { moveSelectionToQueue, runBulk } from './bulkActions';
import { Glyph, type GlyphName } from '@/icons/Glyph';
import { selectionFlags, type SelectionFlags } from './selectionFlags';

interface BarButtonProps {
  icon: GlyphName;
  label: string;
  /** The label shows beside the icon; else the icon alone, named by its tooltip. */
  labelled: boolean;
  className?: string;
  onClick: () => void;
  name: string;
}

function BarButton({ icon, label, labelled, className, onClick, name }: BarButtonProps) {
  return (
    <Button variant="ghost" size="sm" className={className} onClick={onClick} title={label} aria-label={label} data-bulk={name}>
      <Glyph name={icon} className="size-4" />
      {labelled && <span>{label}</span>}
    </Button>
  );
}

const Divider = () => <Separator orientation="vertical" className="mx-1 h-5" />;

/** How many are selected: the one part of the bar a key press in the list changes. */
function SelectedCount() {
  const { t } = useTranslation();
  const n = useDownloadsStore((s) => s.selectedIds.size);
  return (
    <span className="me-1 whitespace-nowrap text-sm font-medium" data-selected-count="">
      {t('toolbar.selected', { n })}
    </span>
  );
}

/**
 * The bar's buttons, drawn again only when the statuses selected allow other
 * actions: not on each key press, nor on each batch of progress.
 */
const BarActions = memo(function BarActions({ flags, labelled }: { flags: SelectionFlags; labelled: boolean }) {
  const { t } = useTranslation();
  const queues = useQueuesStore(useShallow(queueList));
  return (
    <>
      {flags.any && <Divider />}
      {flags.canResume && <BarButton labelled={labelled} name="resume" icon="play" label={t('common.resume')} className="text-primary dark:text-primary" onClick={() => void runBulk('resume')} />}
      {flags.canPause && <BarButton labelled={labelled} name="pause" icon="pause" label={t('common.pause')} className="text-amber-600 dark:text-amber-400" onClick={() => void runBulk('pause')} />}
      {flags.canStop && <BarButton labelled={labelled} name="stop" icon="stop" label={t('common.stop')} onClick={() => void runBulk('stop')} />}
      {flags.canRetry && <BarButton labelled={labelled} name="retry" icon="refresh" label={t('common.retry')} onClick={() => void runBulk('resume')} />}
      <Divider />
      <DropdownMenu>
        <DropdownMenuTrigger asChild>
          <Button variant="ghost" size="sm" title={t('toolbar.moveToQueue')} aria-label={t('toolbar.moveToQueue')} data-bulk="move">
            <Glyph name="view-list" className="size-4" />
            {labelled && <span>{t('toolbar.moveToQueue')}</span>}
          </Button>
        </DropdownMenuTrigger>
        <DropdownMenuContent align="start">
          {queues.map((q) => (
            <DropdownMenuItem key={q.id} onSelect={() => moveSelectionToQueue(q.id)}>
              <span className="size-3 rounded-full" style={{ backgroundColor: q.color }} />
              <span dir="auto">{displayQueueName(q)}</span>
            </DropdownMenuItem>
          ))}
        </DropdownMenuContent>
      </DropdownMenu>
      <Divider />
      <BarButton labelled={labelled} name="remove" icon="trash" label={t('common.remove')} className="text-destructive dark:text-destructive" onClick={() => useUiStore.getState().setShowBulkDeleteDialog(true)} />
      <div className="flex-1" data-toolbar-spacer="" />
      <BarButton
        labelled={labelled}
        name="select-all"
        icon="check-circle"
        label={t('toolbar.selectAll')}
        onClick={() => useDownloadsStore.getState().selectAll(visibleDownloads(useDownloadsStore.getState()).map((d) => d.id))}
      />
      <BarButton labelled={labelled} name="clear" icon="x" label={t('common.clear')} onClick={() => useDownloadsStore.getState().clearSelection()} />
    </>
  );
});

/**
 * The bar's one line: its buttons keep their labels while the list pane has
 * room for them in the page's language, and show their icons alone when not.
 */
function BarRow() {
  const { i18n } = useTranslation();
  const flags = useDownloadsStore(useShallow((s) => selectionFlags(s.selectedIds, s.downloads)));
  const { ref, fits } = useLabelsFit<HTMLDivElement>(`${i18n.language} ${Object.values(flags).join(' ')}`);
  return (
    <div ref={ref} className="flex items-center gap-1 px-3 py-1.5">
      <Glyph name="check-circle" className="size-4 text-primary" />
      <SelectedCount />
      <BarActions flags={flags} labelled={fits} />
    </div>
  );
}

/** Bulk actions over the selection; slides in while anything is selected. */
export function SelectionBar() {
  const open = useDownloadsStore((s) => s.selectedIds.size > 0);
  let content: ReactNode = null;
  if (open) content = <BarRow />;
  return (
    <div
      className={cn(
        'grid transition-[grid-template-rows,opacity] duration-200',
        open ? 'grid-rows-[1fr] border-b bg-primary/5 opacity-100' : 'grid-rows-[0fr] opacity-0',
      )}
      data-selection-bar={open ? 'open' : 'closed'}
    >
      <div className="min-h-0 overflow-hidden">{content}</div>
    </div>
  );
}
