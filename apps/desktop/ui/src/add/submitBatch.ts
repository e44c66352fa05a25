import { isDesktopShell } from '@/bridge/client';
import { engine } from '@/bridge/engine';
import { translate } from '@/i18n/i18n';
import { showToast } from '@/kit/toast';
import { useDownloadsStore } from '@/stores/downloadsStore';
import type { BatchHandOver } from '@/intake/slots';
import type { BatchItem } from './batchItems';
import { addDownloadsBatchArgs, localBatchRecord, type BatchChoice } from './batchPayload';
import { addAnsweredRecords, followAddedChoice } from './followChoice';

/** Adds the selected entries; answers whether the dialog may close. */
export async function submitBatch(selected: readonly BatchItem[], choice: BatchChoice, handOver?: BatchHandOver): Promise<boolean> {
  if (isDesktopShell()) {
    let answered: unknown;
    try {
      answered = await engine.addDownloadsBatch(addDownloadsBatchArgs(selected, choice, handOver));
    } catch (error) {
      const message = (error as Error).message;
      console.error('Failed to add batch downloads:', message);
      // The reason (a folder that cannot take the files) is the user's to mend.
      showToast('error', translate('toasts.addDownloadsFailed'), { description: message, inDialog: true });
      return false;
    }
    const records = Array.isArray(answered) ? answered : [];
    // The DownloadAdded event may have come first, and its status moved on since.
    addAnsweredRecords(records);
    const key = choice.startImmediately ? 'toasts.addedAndStarted' : 'toasts.addedToQueue';
    showToast('success', translate(key, { n: records.length }));
  } else {
    const now = new Date();
    useDownloadsStore.getState().addRecords(selected.map((item) => localBatchRecord(item, choice, crypto.randomUUID(), now)));
    showToast('success', translate('toasts.addedDownloads', { n: selected.length }));
  }
  followAddedChoice(choice.queueId, choice.categoryId);
  return true;
}
