import { useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { SidebarRow } from '@/kit';
import { SidebarDropTarget } from '@/sidebar/SidebarDropTarget';
import { SectionBody, SectionHeader } from '@/sidebar/SidebarSection';
import { queueList, useQueuesStore } from '@/stores/queuesStore';
import { NIL_UUID, type Queue } from '@/types';
import { QueueEditorDialog } from './QueueEditorDialog';
import { QueueRow } from './QueueRow';
import { deleteQueue, startQueueFromMenu, stopQueueFromMenu } from './queueActions';
import { useScheduleCountdowns } from './scheduleCountdowns';

/** The sidebar's queue section: all downloads, one row per queue, and "Add queue". */
export function QueueList({ mini }: { mini: boolean }) {
  const { t } = useTranslation();
  const queuesMap = useQueuesStore((s) => s.queues);
  const queues = useMemo(() => queueList({ queues: queuesMap, selectedQueueId: null }), [queuesMap]);
  const selectedQueueId = useQueuesStore((s) => s.selectedQueueId);
  const setSelectedQueue = useQueuesStore((s) => s.setSelectedQueue);
  const countdowns = useScheduleCountdowns();
  const [expanded, setExpanded] = useState(true);
  const [editorOpen, setEditorOpen] = useState(false);
  const [editing, setEditing] = useState<Queue | null>(null);
  const openEditor = (queue: Queue | null) => {
    setEditing(queue);
    setEditorOpen(true);
  };
  return (
    <section data-section="queues" className="flex flex-col gap-1">
      {mini ? null : (
        <SectionHeader title={t('sidebar.queues')} count={queues.length} expanded={expanded} onToggle={() => setExpanded((e) => !e)} />
      )}
      <SectionBody open={expanded || mini}>
        <SidebarRow icon="download" label={t('sidebar.allDownloads')} active={selectedQueueId === null} mini={mini} onClick={() => setSelectedQueue(null)} />
        {queues.map((queue) => (
          <SidebarDropTarget key={queue.id} id={queue.id} type="queue">
            <QueueRow
              queue={queue}
              mini={mini}
              isSelected={selectedQueueId === queue.id}
              isDefault={queue.id === NIL_UUID}
              secondsUntilStart={countdowns.get(queue.id)}
              onClick={() => setSelectedQueue(queue.id)}
              onEdit={() => openEditor(queue)}
              onDelete={() => void deleteQueue(queue.id)}
              onStart={() => void startQueueFromMenu(queue)}
              onPause={() => void stopQueueFromMenu(queue)}
            />
          </SidebarDropTarget>
        ))}
        {mini ? null : <SidebarRow icon="plus" label={t('queues.addQueue')} onClick={() => openEditor(null)} />}
      </SectionBody>
      <QueueEditorDialog open={editorOpen} onOpenChange={setEditorOpen} editQueue={editing} />
    </section>
  );
}
