import { isDesktopShell } from '@/bridge/client';
import { engine } from '@/bridge/engine';
import { translate } from '@/i18n/i18n';
import { showToast } from '@/kit/toast';
import { useCategoriesStore } from '@/stores/categoriesStore';
import { useDownloadsStore } from '@/stores/downloadsStore';
import { giveBackHandOver, shownHandOver, takeShownHandOver } from '@/intake/handOvers';
import { useUiStore } from '@/stores/uiStore';
import type { Download, MediaIntakeInfo } from '@/types';
import { addAnsweredRecord, followAddedChoice } from './followChoice';
import { isStreamingAddress } from './streamingName';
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
  /** The browser's hand-over the dialog showed when Start or Download later was pressed, or null. */
  pressedOn: string | null;
}

/** What the engine is asked: a stream the browser described, or an address. */
function askEngine(form: NewDownloadSubmission & { handOverId?: string | null }): Promise<Download> {
  return isStreamingHandOver(form.media)
    ? engine.startMediaDownload(mediaDownloadArgs(form.media, form))
    : engine.addDownload(addDownloadArgs(form));
}

/** The dialog closes on an accepted add, and the choices it made are followed. */
function accepted(form: NewDownloadSubmission): void {
  useUiStore.getState().setShowNewDownloadDialog(false);
  showToast('success', translate(form.later ? 'toasts.downloadAddedToQueue' : 'toasts.downloadStarting'));
  if (form.rememberPath && form.categoryId) {
    useCategoriesStore.getState().updateCategory(form.categoryId, { customPath: form.destination });
  }
  followAddedChoice(form.queueId, form.categoryId);
}

/**
 * The dialog has closed by now: a toast, waiting behind whatever dialog is
 * open (the next hand-over's, which this refusal does not answer).
 */
function refused(message: string): void {
  showToast('error', translate('toasts.addDownloadFailed'), { description: message });
}

/**
 * A stream's start reads its playlist or manifest before anything is
 * stored, and the engine may refuse it (a manifest it cannot follow, a
 * server that does not answer): the dialog stays open until the engine
 * answers, so a refusal leaves the address, folder, queue and category as
 * the user chose them, with the reason, which the answer is.
 */
async function startStream(form: NewDownloadSubmission): Promise<string | null> {
  let answered: Download;
  try {
    answered = await askEngine(form);
  } catch (error) {
    const message = (error as Error).message;
    console.error('Backend stream start failed:', message);
    // Closed meanwhile: nothing shows the reason but a toast.
    if (!useUiStore.getState().showNewDownloadDialog) refused(message);
    return message;
  }
  accepted(form);
  addAnsweredRecord(answered);
  return null;
}

/**
 * "Start download" / "Download later": the placeholder first, then the
 * engine; a stream waits for the engine's answer instead. Answers the
 * reason of a refused stream start, for the dialog that stays open.
 */
export async function submitNewDownload(submitted: NewDownloadSubmission): Promise<string | null> {
  // The press acts on what the user saw: a hand-over the browser took back
  // meanwhile, or one shown in its place, is not what was pressed on.
  if (shownHandOver() !== submitted.pressedOn) return null;
  // A browser's hand-over is settled by the first answer: the browser takes
  // a refused download back, so the dialog has nothing left to offer.
  const streaming = isStreamingHandOver(submitted.media) || isStreamingAddress(submitted.url);
  if (streaming && isDesktopShell() && shownHandOver() === null) return startStream(submitted);
  const handOverId = takeShownHandOver();
  const form = handOverId === null ? submitted : { ...submitted, handOverId };
  const placeholder = placeholderDownload(form, crypto.randomUUID(), new Date());
  const downloads = useDownloadsStore.getState();
  downloads.addDownload(placeholder);
  accepted(form);
  if (!isDesktopShell()) return null;
  let answered: Download;
  try {
    answered = await askEngine(form);
  } catch (error) {
    const message = (error as Error).message;
    console.error('Backend add_download failed:', message);
    if (handOverId !== null) giveBackHandOver(handOverId);
    useDownloadsStore.getState().removeDownload(placeholder.id);
    refused(message);
    return null;
  }
  useDownloadsStore.getState().removeDownload(placeholder.id);
  // A lagging or lost DownloadAdded event must not leave the list without the download.
  addAnsweredRecord(answered);
  return null;
}
