import { ContextMenu as ContextPrimitive, DropdownMenu as DropdownPrimitive } from 'radix-ui';
import { useTranslation } from 'react-i18next';
import { cn } from '@/kit/cn';
import { menuContentClasses, menuItemClasses } from '@/kit/menuClasses';
import { useQueuesStore, queueList } from '@/stores/queuesStore';
import { displayQueueName } from '@/stores/folders';
import { useShallow } from 'zustand/react/shallow';
import { Glyph } from '@/icons/Glyph';
import type { RowMenuEntry } from './rowMenuItems';

type Primitives = typeof DropdownPrimitive | typeof ContextPrimitive;

export interface RowMenuBodyProps {
  primitives: Primitives;
  entries: RowMenuEntry[];
  currentQueueId: string;
  onAction: (action: Extract<RowMenuEntry, { kind: 'item' }>['action']) => void;
  onQueue: (queueId: string) => void;
}

/** The row menu's entries, drawn with the dropdown's or the context menu's parts. */
export function RowMenuBody({ primitives: P, entries, currentQueueId, onAction, onQueue }: RowMenuBodyProps) {
  const { t } = useTranslation();
  const queues = useQueuesStore(useShallow(queueList));
  return (
    <>
      {entries.map((entry) => {
        if (entry.kind === 'separator') return <P.Separator key={entry.key} className="-mx-1 my-1 h-px bg-border" />;
        if (entry.kind === 'queues')
          return (
            <P.Sub key={entry.key}>
              <P.SubTrigger className={menuItemClasses}>
                <Glyph name="view-list" className="size-4" />
                <span className="flex-1">{t('toolbar.moveToQueue')}</span>
                <Glyph name="chevron-right" className="size-4 rtl:rotate-180" />
              </P.SubTrigger>
              <P.Portal>
                <P.SubContent className={cn(menuContentClasses, 'min-w-44')} data-row-menu="">
                  {queues.map((queue) => (
                    <P.Item
                      key={queue.id}
                      data-current={queue.id === currentQueueId ? '' : undefined}
                      className={cn(menuItemClasses, queue.id === currentQueueId && 'bg-accent text-accent-foreground')}
                      onSelect={() => onQueue(queue.id)}
                    >
                      <span className="size-3 shrink-0 rounded-full" style={{ backgroundColor: queue.color }} />
                      <span dir="auto" className="truncate">
                        {displayQueueName(queue)}
                      </span>
                    </P.Item>
                  ))}
                </P.SubContent>
              </P.Portal>
            </P.Sub>
          );
        return (
          <P.Item
            key={entry.key}
            data-menu-action={entry.key}
            className={cn(menuItemClasses, entry.destructive && 'text-destructive focus:text-destructive')}
            onSelect={() => onAction(entry.action)}
          >
            <Glyph name={entry.icon} className="size-4" />
            <span>{t(entry.label)}</span>
          </P.Item>
        );
      })}
    </>
  );
}
