import { isDesktopShell } from '@/bridge/client';
import { engine } from '@/bridge/engine';
import { translate } from '@/i18n/i18n';
import { showToast } from '@/kit/toast';
import { useCategoriesStore } from '@/stores/categoriesStore';
import { useDownloadsStore } from '@/stores/downloadsStore';
import { giveBackHandOver, takeShownHandOver } from '@/intake/handOvers';
import { useUiStore } from '@/stores/uiStore';
import type { Download, MediaIntakeInfo } from '@/types';
import { addAnsweredRecord, followAddedChoice } from './followChoice';
import {
  addDownloadArgs,
  isStreamingHandOver,
  mediaDownloadArgs,
  placeholderDownload,
  type NewDownloadInput,
} from './newDownloadPayloads';

export interface NewDownloadSubmission extends NewDownloadInput {
  rememberPath: boolean;
  media: MediaIntakeInfo | null;
}

/** "Start download" / "Download later": the placeholder first, then the engine. */
export async function submitNewDownload(submitted: NewDownloadSubmission): Promise<void> {
  const handOverId = takeShownHandOver();
  const form = handOverId === null ? submitted : { ...submitted, handOverId };
  const placeholder = placeholderDownload(form, crypto.randomUUID(), new Date());
  const downloads = useDownloadsStore.getState();
  downloads.addDownload(placeholder);
  useUiStore.getState().setShowNewDownloadDialog(false);
  showToast('success', translate(form.later ? 'toasts.downloadAddedToQueue' : 'toasts.downloadStarting'));
  if (form.rememberPath && form.categoryId) {
    useCategoriesStore.getState().updateCategory(form.categoryId, { customPath: form.destination });
  }
  followAddedChoice(form.queueId, form.categoryId);
  if (!isDesktopShell()) return;
  let answered: Download;
  try {
    answered = isStreamingHandOver(form.media)
      ? await engine.startMediaDownload(mediaDownloadArgs(form.media, form))
      : await engine.addDownload(addDownloadArgs(form));
  } catch (error) {
    const message = (error as Error).message;
    console.error('Backend add_download failed:', message);
    if (handOverId !== null) giveBackHandOver(handOverId);
    useDownloadsStore.getState().removeDownload(placeholder.id);
    showToast('error', translate('toasts.addDownloadFailed'), { description: message });
    return;
  }
  useDownloadsStore.getState().removeDownload(placeholder.id);
  // A lagging or lost DownloadAdded event must not leave the list without the download.
  addAnsweredRecord(answered);
}
