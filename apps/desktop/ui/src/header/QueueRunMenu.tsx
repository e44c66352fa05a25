import { useTranslation } from 'react-i18next';
import { DropdownMenuSeparator } from '@/kit/DropdownMenu';
import { displayQueueName } from '@/stores/folders';
import type { Queue } from '@/types';
import { queueDotColor } from './menuState';
import { MenuButton, MenuEntry } from './MenuButton';
import { forEachQueueInTurn, startQueueWithToasts, stopQueueWithToasts } from './queueControl';

const KINDS = {
  start: { icon: 'play', label: 'common.start', all: 'queues.startAll', named: 'menu.startQueueNamed', run: startQueueWithToasts },
  pause: { icon: 'pause', label: 'common.pause', all: 'queues.pauseAll', named: 'menu.pauseQueueNamed', run: stopQueueWithToasts },
} as const;

export function QueueDot({ color }: { color: string }) {
  return <span aria-hidden className="size-2.5 shrink-0 rounded-full" style={{ backgroundColor: color }} />;
}

/** Start (the startable queues) or Pause (the running ones); the list is the one drawn. */
export function QueueRunMenu({ kind, queues }: { kind: 'start' | 'pause'; queues: readonly Queue[] }) {
  const { t } = useTranslation();
  const k = KINDS[kind];
  return (
    <MenuButton icon={k.icon} label={t(k.label)} disabled={queues.length === 0}>
      <MenuEntry
        icon={k.icon}
        label={t(k.all)}
        onSelect={() => void forEachQueueInTurn(queues.map((q) => q.id), k.run)}
      />
      {queues.length > 0 && <DropdownMenuSeparator />}
      {queues.map((queue) => (
        <MenuEntry
          key={queue.id}
          leading={<QueueDot color={queueDotColor(queue)} />}
          label={t(k.named, { name: displayQueueName(queue) })}
          onSelect={() => void k.run(queue.id)}
        />
      ))}
    </MenuButton>
  );
}
