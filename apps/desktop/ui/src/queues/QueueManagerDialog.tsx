import { useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Icon } from '@/icons/Icon';
import { Button, Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from '@/kit';
import { figure } from '@/lib/format';
import { displayQueueName } from '@/stores/folders';
import { queueList, useQueuesStore } from '@/stores/queuesStore';
import { useUiStore } from '@/stores/uiStore';
import { NIL_UUID, type Queue } from '@/types';
import { QueueEditorDialog } from './QueueEditorDialog';
import { formatTimeLabel, usesTwentyFourHours } from './timeParts';

/** The schedule's two times as the queue editor writes them: the language's own clock. */
function ScheduleLine({ queue }: { queue: Queue }) {
  const { t, i18n } = useTranslation();
  const schedule = queue.schedule;
  if (!schedule || schedule.enabled !== true) return null;
  const use24Hour = usesTwentyFourHours(i18n.language);
  const periods = { AM: t('timePicker.am'), PM: t('timePicker.pm') };
  // Each time on its own, as the language reads it ("11:00 م" right to left).
  const start = schedule.start_time ? figure(formatTimeLabel(schedule.start_time, use24Hour, periods)) : '';
  const stop = schedule.stop_time ? figure(formatTimeLabel(schedule.stop_time, use24Hour, periods)) : '';
  return (
    <span data-schedule-line="" className="flex items-center gap-1 text-[10px] text-muted-foreground">
      <Icon name="clock" className="size-3" />
      {start}
      {start && stop ? ' - ' : ''}
      {stop}
    </span>
  );
}

/** The "Manage queues" list, from which the queue editor opens. */
export function QueueManagerDialog() {
  const { t } = useTranslation();
  const open = useUiStore((s) => s.showQueueManagerDialog);
  const setOpen = useUiStore((s) => s.setShowQueueManagerDialog);
  const queuesMap = useQueuesStore((s) => s.queues);
  const queues = useMemo(() => queueList({ queues: queuesMap, selectedQueueId: null }), [queuesMap]);
  const [editorOpen, setEditorOpen] = useState(false);
  const [editing, setEditing] = useState<Queue | null>(null);
  const openEditor = (queue: Queue | null) => {
    setEditing(queue);
    setEditorOpen(true);
  };
  const closeEditor = (next: boolean) => {
    setEditorOpen(next);
    if (!next) setEditing(null);
  };
  const onManagerOpenChange = (next: boolean) => {
    if (!next) closeEditor(false);
    setOpen(next);
  };
  return (
    <>
      <Dialog open={open} onOpenChange={onManagerOpenChange}>
        <DialogContent className="max-w-[320px] gap-0 p-0" data-dialog="queue-manager">
          <DialogHeader className="p-4 pe-10">
            <DialogTitle className="flex items-center gap-2">
              <Icon name="cog" className="size-5" />
              {t('queueManager.title')}
            </DialogTitle>
            <DialogDescription>{t('queueManager.description')}</DialogDescription>
          </DialogHeader>
          <div className="h-[400px] overflow-y-auto border-t border-border p-2">
            {queues.map((queue) => (
              <button
                key={queue.id}
                type="button"
                data-queue-entry={queue.id}
                onClick={() => openEditor(useQueuesStore.getState().queues.get(queue.id) ?? null)}
                className="flex w-full items-center gap-3 rounded-md px-3 py-2.5 text-start outline-none hover:bg-dark-100 focus-visible:bg-dark-100 dark:hover:bg-dark-750 dark:focus-visible:bg-dark-750"
              >
                <span className="size-3 shrink-0 rounded-full" style={{ backgroundColor: queue.color || '#737373' }} />
                {queue.icon ? <span className="shrink-0 text-base leading-none">{queue.icon}</span> : null}
                <span className="flex min-w-0 flex-1 flex-col">
                  <span dir="auto" title={displayQueueName(queue)} className="truncate text-sm font-medium text-dark-900 dark:text-dark-100">
                    {displayQueueName(queue)}
                  </span>
                  <ScheduleLine queue={queue} />
                </span>
                {queue.id === NIL_UUID ? (
                  <span className="shrink-0 rounded-full bg-dark-100 px-2 py-0.5 text-[10px] text-muted-foreground dark:bg-dark-700">
                    {t('queueDialog.defaultBadge')}
                  </span>
                ) : null}
              </button>
            ))}
          </div>
          <div className="border-t border-border p-3">
            <Button size="sm" variant="outline" className="w-full" onClick={() => openEditor(null)}>
              <Icon name="plus" className="size-4" />
              {t('queueManager.newQueue')}
            </Button>
          </div>
        </DialogContent>
      </Dialog>
      <QueueEditorDialog open={open && editorOpen} onOpenChange={closeEditor} editQueue={editing} />
    </>
  );
}
