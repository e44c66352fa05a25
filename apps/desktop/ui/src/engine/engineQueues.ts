import { commands } from '@/bridge/commands';
import { useQueuesStore } from '@/stores/queuesStore';
import type { Queue } from '@/types';

const isObject = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === 'object' && !Array.isArray(value);

/** What the sidebar, the menus and the editor read without a guard. */
function isQueueRecord(value: unknown): value is Queue {
  return isObject(value) && typeof value.id === 'string' && value.id !== '' && typeof value.name === 'string';
}

/** The engine's queues, or null when they cannot be had. */
export async function fetchEngineQueues(): Promise<Queue[] | null> {
  try {
    const answer = await commands.getQueues();
    if (!Array.isArray(answer)) {
      console.error("[Queues] The engine's queue list is not a list");
      return null;
    }
    return answer.filter(isQueueRecord);
  } catch (error) {
    console.error("[Queues] Failed to read the engine's queues:", (error as Error).message);
    return null;
  }
}

/**
 * Adds the queues the engine lists and the page lacks, as the engine gives
 * them. The page's own queues stay as they are: it may have renamed or
 * recoloured one while a command was refused. Without this, a queue whose
 * stored entry was lost vanishes from the sidebar and the menus while the
 * engine still starts it on its schedule.
 */
export async function addMissingEngineQueues(): Promise<void> {
  const engine = await fetchEngineQueues();
  if (engine === null) return;
  const { queues, addQueue } = useQueuesStore.getState();
  for (const queue of engine) if (!queues.has(queue.id)) addQueue(queue);
}
