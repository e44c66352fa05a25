import { isDesktopShell } from '@/bridge/client';
import { commands } from '@/bridge/commands';
import { translate } from '@/i18n/i18n';
import { showToast } from '@/kit/toast';
import { useDownloadsStore } from '@/stores/downloadsStore';
import { displayQueueName } from '@/stores/folders';
import { useQueuesStore } from '@/stores/queuesStore';
import { NIL_UUID, type PostAction, type Queue } from '@/types';
import { buildQueueOptions, type QueueForm } from './queueForm';
import { requestScheduleReload } from './scheduleReload';
import { ownName } from '@/lib/bidi';

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

type QueueRun = { send: (id: string) => Promise<null>; done: string; failed: string; log: string };

const START: QueueRun = { send: commands.startQueue, done: 'toasts.queueStarted', failed: 'toasts.queueStartFailed', log: 'Failed to start queue:' };
const STOP: QueueRun = { send: commands.stopQueue, done: 'toasts.queueStopped', failed: 'toasts.queueStopFailed', log: 'Failed to stop queue:' };

// Sent without asking for the shell: outside it the error toast is the answer.
// The engine's status and queue events bring the effects, so no store changes.
async function runQueue(queue: Queue, run: QueueRun): Promise<void> {
  try {
    await run.send(queue.id);
    showToast('success', translate(run.done, { name: ownName(displayQueueName(queue)) }));
  } catch (error) {
    console.error(run.log, messageOf(error));
    showToast('error', translate(run.failed));
  }
}

export const startQueueFromMenu = (queue: Queue) => runQueue(queue, START);
export const stopQueueFromMenu = (queue: Queue) => runQueue(queue, STOP);

/**
 * Deletes a queue where the engine agrees. The engine moves the queue's
 * downloads to the Default queue without telling the page, so the page moves
 * its copies too; a refusal keeps everything so that the user can try again.
 * Answers whether the queue is gone from the page (the Default queue never is).
 */
export async function deleteQueue(queueId: string): Promise<boolean> {
  if (queueId === NIL_UUID) return false;
  if (!isDesktopShell()) {
    useQueuesStore.getState().removeQueue(queueId);
    return true;
  }
  try {
    await commands.deleteQueue(queueId);
  } catch (error) {
    console.error('Backend delete failed:', messageOf(error));
    showToast('error', translate('toasts.queueDeleteFailed'));
    return false;
  } finally {
    requestScheduleReload();
  }
  const moved = [...useDownloadsStore.getState().downloads.values()].filter((d) => d.queue_id === queueId).map((d) => d.id);
  if (moved.length > 0) useDownloadsStore.getState().moveToQueue(moved, NIL_UUID);
  useQueuesStore.getState().removeQueue(queueId);
  return true;
}

const UNKNOWN_QUEUE = 'Download not found:';

function localRecord(form: QueueForm, options: ReturnType<typeof buildQueueOptions>): Queue {
  return {
    id: crypto.randomUUID(),
    name: form.name,
    color: options.color,
    icon: options.icon,
    max_concurrent: options.max_concurrent,
    speed_limit: options.speed_limit,
    segment_count: null,
    schedule: options.schedule,
    post_action: options.post_action as PostAction,
    created_at: new Date().toISOString(),
  };
}

/**
 * Saves the editor's form; answers whether the dialog may close. Inside the
 * shell a refused create or update leaves the store alone (a page-only queue
 * is one that start_queue and the countdowns never reach), except an update
 * of a queue the engine does not know, which only the page holds anyway.
 */
export async function saveQueueForm(form: QueueForm, editQueue: Queue | null | undefined): Promise<boolean> {
  if (form.name.trim() === '') return false;
  const options = buildQueueOptions(form);
  const shell = isDesktopShell();
  if (editQueue) {
    if (shell) {
      try {
        await commands.updateQueue(editQueue.id, { name: form.name, ...options });
      } catch (error) {
        const message = messageOf(error);
        if (!message.startsWith(UNKNOWN_QUEUE)) {
          console.error('Failed to save queue:', message);
          showToast('error', translate('toasts.queueSaveFailed'), { inDialog: true });
          return false;
        }
        console.error('Backend update failed, updating local state:', message);
      } finally {
        requestScheduleReload();
      }
    }
    useQueuesStore.getState().updateQueue(editQueue.id, {
      name: form.name,
      color: options.color,
      icon: options.icon,
      max_concurrent: options.max_concurrent,
      speed_limit: options.speed_limit,
      schedule: options.schedule,
      post_action: options.post_action as PostAction,
    });
    return true;
  }
  if (!shell) {
    useQueuesStore.getState().addQueue(localRecord(form, options));
    return true;
  }
  try {
    const created = await commands.createQueue<Queue>(form.name, { ...options });
    useQueuesStore.getState().addQueue(created);
    return true;
  } catch (error) {
    console.error('Failed to save queue:', messageOf(error));
    showToast('error', translate('toasts.queueSaveFailed'), { inDialog: true });
    return false;
  } finally {
    requestScheduleReload();
  }
}
