import { isDesktopShell, toError } from '@/bridge/client';
import { engine } from '@/bridge/engine';
import { clipboard } from '@/bridge/facilities';
import { translate } from '@/i18n/i18n';
import { showToast } from '@/kit/toast';
import { useDownloadsStore } from '@/stores/downloadsStore';
import type { Download } from '@/types';
import { moveDownloadsToQueue } from './moveDownloadsToQueue';

// What the row's buttons and menu items do: the page's record first, then the
// command inside the shell, then the toast. Failures always reach the console.

const store = () => useDownloadsStore.getState();

function failed(consoleText: string, error: unknown, toastKey: string): void {
  const text = toError(error).message;
  console.error(consoleText, text);
  showToast('error', translate(toastKey), { description: text });
}

export const filePath = (d: Pick<Download, 'destination' | 'filename'>) => `${d.destination}/${d.filename}`;

export async function pauseDownload(id: string): Promise<void> {
  store().updateStatus(id, 'paused', null);
  if (!isDesktopShell()) return;
  try {
    await engine.pauseDownload(id);
    showToast('success', translate('toasts.downloadPaused'));
  } catch (error) {
    store().updateStatus(id, 'downloading', null);
    failed('Failed to pause download:', error, 'toasts.pauseFailed');
  }
}

/** Also Start and Start now. A refused start leaves the row paused, whatever it was. */
export async function resumeDownload(id: string): Promise<void> {
  store().updateStatus(id, 'downloading', null);
  if (!isDesktopShell()) return;
  try {
    await engine.resumeDownload(id);
    showToast('success', translate('toasts.downloadResumed'));
  } catch (error) {
    store().updateStatus(id, 'paused', null);
    failed('Failed to resume download:', error, 'toasts.resumeFailed');
  }
}

/** The row shows "cancelled" once the engine answered, whether it agreed or not. */
export async function stopDownload(id: string): Promise<void> {
  if (!isDesktopShell()) {
    store().updateStatus(id, 'cancelled', null);
    return;
  }
  try {
    await engine.cancelDownload(id);
    store().updateStatus(id, 'cancelled', null);
    showToast('success', translate('toasts.downloadCancelled'));
  } catch (error) {
    store().updateStatus(id, 'cancelled', null);
    failed('Failed to cancel download:', error, 'toasts.cancelFailed');
  }
}

export async function retryDownload(id: string): Promise<void> {
  if (!isDesktopShell()) {
    store().updateStatus(id, 'pending', null);
    showToast('info', translate('toasts.queuedForRetry'));
    return;
  }
  try {
    await engine.retryDownload(id);
    showToast('success', translate('toasts.downloadRestarted'));
  } catch (error) {
    failed('Failed to retry download:', error, 'toasts.restartFailed');
  }
}

export async function openDownloadedFile(download: Download): Promise<void> {
  if (!isDesktopShell()) {
    showToast('info', translate('toasts.fileNotAvailable'));
    return;
  }
  try {
    await engine.openFile(filePath(download));
  } catch (error) {
    failed('Failed to open file:', error, 'toasts.openFileFailed');
  }
}

export async function openDownloadFolder(download: Download): Promise<void> {
  if (!isDesktopShell()) {
    showToast('info', translate('toasts.openFolderDesktopOnly'));
    return;
  }
  try {
    await engine.openFolder(download.destination);
  } catch (error) {
    failed('Failed to open folder:', error, 'toasts.openFolderFailed');
  }
}

export async function copyDownloadUrl(download: Download): Promise<void> {
  try {
    await clipboard.writeText(download.url);
    showToast('success', translate('toasts.urlCopied'));
  } catch (error) {
    failed('Failed to copy URL:', error, 'toasts.copyUrlFailed');
  }
}

export function moveRowToQueue(id: string, queueId: string): void {
  showToast('success', translate('toasts.movedToQueue'));
  void moveDownloadsToQueue([id], queueId);
}

/** k KB/s; the record keeps the new value even when the engine refuses it. */
export async function setRowSpeedLimit(id: string, kb: number): Promise<void> {
  const value = kb * 1024;
  store().updateDownload(id, { speed_limit: value });
  if (!isDesktopShell()) return;
  try {
    await engine.updateDownload(id, { speed_limit: value });
    if (value === 0) showToast('success', translate('toasts.speedLimitDisabled'));
    else showToast('success', translate('toasts.speedLimitSet', { n: kb }));
  } catch (error) {
    console.error('Failed to update speed limit:', toError(error).message);
  }
}

/** The row and the list remove the same way: at once on the page, then in the engine. */
export async function removeWithToasts(id: string, deleteFile: boolean): Promise<void> {
  store().removeDownload(id);
  if (!isDesktopShell()) {
    showToast('success', translate('toasts.downloadRemoved'));
    return;
  }
  try {
    await engine.deleteDownload(id, deleteFile);
    showToast('success', translate(deleteFile ? 'toasts.downloadRemovedWithFile' : 'toasts.downloadRemoved'));
  } catch (error) {
    failed('Failed to delete download:', error, 'toasts.removeFailed');
  }
}

/** The details dialog's Open folder: the file's folder, through the shell. */
export async function showDownloadInFolder(download: Download): Promise<void> {
  try {
    await engine.showInFolder(filePath(download));
  } catch (error) {
    failed('Failed to show in folder:', error, 'toasts.openFolderFailed');
  }
}
