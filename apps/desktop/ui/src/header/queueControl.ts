import { engine } from '@/bridge/engine';
import { translate } from '@/i18n/i18n';
import { showToast } from '@/kit/toast';
import { displayQueueName } from '@/stores/folders';
import { useQueuesStore } from '@/stores/queuesStore';
import { ownName } from '@/lib/bidi';

function queueName(queueId: string): string {
  const queue = useQueuesStore.getState().queues.get(queueId);
  return queue ? displayQueueName(queue) : queueId;
}

/** Starts a queue through the engine, with the header bar's toasts. */
export async function startQueueWithToasts(queueId: string): Promise<void> {
  try {
    await engine.startQueue(queueId);
    showToast('success', translate('toasts.queueStarted', { name: ownName(queueName(queueId)) }));
  } catch (error) {
    console.error('[Queues] Failed to start queue:', (error as Error).message);
    showToast('error', translate('toasts.queueStartFailed'));
  }
}

/** Stops a queue through the engine, with the header bar's toasts. */
export async function stopQueueWithToasts(queueId: string): Promise<void> {
  try {
    await engine.stopQueue(queueId);
    showToast('success', translate('toasts.queueStopped', { name: ownName(queueName(queueId)) }));
  } catch (error) {
    console.error('[Queues] Failed to stop queue:', (error as Error).message);
    showToast('error', translate('toasts.queueStopFailed'));
  }
}

/** Start all and Pause all: the queues as drawn, one after another, each awaited. */
export async function forEachQueueInTurn(queueIds: readonly string[], action: (id: string) => Promise<void>) {
  for (const id of queueIds) await action(id);
}
