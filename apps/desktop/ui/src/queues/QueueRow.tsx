import { useTranslation } from 'react-i18next';
import { Icon } from '@/icons/Icon';
import { SidebarRow } from '@/kit';
import { cn } from '@/kit/cn';
import { RowContextMenu, RowMenuButton, type RowMenuItem } from '@/sidebar/RowMenu';
import { displayQueueName } from '@/stores/folders';
import type { Queue } from '@/types';
import { formatCountdown } from './formatCountdown';

export interface QueueRowProps {
  queue: Queue;
  mini: boolean;
  isSelected: boolean;
  isDefault: boolean;
  secondsUntilStart: number | null | undefined;
  onClick: () => void;
  onEdit: () => void;
  onDelete: () => void;
  onStart: () => void;
  onPause: () => void;
}

export function QueueRow({ queue, mini, isSelected, isDefault, secondsUntilStart, onClick, onEdit, onDelete, onStart, onPause }: QueueRowProps) {
  const { t } = useTranslation();
  const name = displayQueueName(queue);
  const countdown = formatCountdown(secondsUntilStart);
  const isTime = countdown !== null && /\d/.test(countdown);
  const menu: RowMenuItem[] = [
    { id: 'start', icon: 'play', label: t('queues.startAll'), onSelect: onStart },
    { id: 'pause', icon: 'pause', label: t('queues.pauseAll'), onSelect: onPause },
    { id: 'edit', icon: 'pencil', label: t('queues.editQueue'), onSelect: onEdit, separated: true },
    { id: 'color', icon: 'color-swatch', label: t('queues.changeColor'), onSelect: onEdit },
  ];
  if (!isDefault) menu.push({ id: 'delete', icon: 'trash', label: t('queues.deleteQueue'), onSelect: onDelete, destructive: true, separated: true });
  const trailing = (
    <>
      {countdown ? (
        <span
          title={t('queues.timeUntilStart')}
          data-countdown=""
          className={cn(
            'inline-flex h-5 items-center gap-x-0.5 overflow-hidden rounded-full bg-dark-100 px-1 text-xs tabular-nums text-muted-foreground dark:bg-dark-700',
            // What a narrow row drops out of the one-line chip (it wraps out
            // of sight): from a time, its glyph, as the time always shows
            // whole ("22 h 58 min" beside a long name in a 900 px window);
            // from the words of an imminent start, the words, keeping the glyph.
            isTime ? 'min-w-min flex-row-reverse flex-wrap content-start' : 'min-w-[calc(0.875rem+0.5rem)] flex-wrap content-start justify-center',
          )}
        >
          <Icon name="clock" className="my-[3px] size-3.5 shrink-0" />
          <span dir="ltr" className={cn('leading-5', isTime && 'order-first')}>
            {countdown}
          </span>
        </span>
      ) : null}
      <RowMenuButton label={name} menu={menu} />
    </>
  );
  return (
    <RowContextMenu menu={menu}>
      <SidebarRow icon="collection" label={name} userLabel active={isSelected} mini={mini} trailing={trailing} onClick={onClick} data-queue-row={queue.id} />
    </RowContextMenu>
  );
}
