import { queueDotColor } from '@/header/menuState';
import { QueueDot } from '@/header/QueueRunMenu';
import { SelectItem } from '@/kit/Select';
import { displayQueueName } from '@/stores/folders';
import type { Queue } from '@/types';

/** One list item per queue, in the store's order: its colour dot and its shown name. */
export function QueueChoiceItems({ queues }: { queues: Map<string, Queue> }) {
  return (
    <>
      {[...queues.values()].map((q) => (
        <SelectItem key={q.id} value={q.id}>
          <span className="flex items-center gap-2">
            <QueueDot color={queueDotColor(q)} />
            <span dir="auto">{displayQueueName(q)}</span>
          </span>
        </SelectItem>
      ))}
    </>
  );
}
