import { isDesktopShell, toError } from '@/bridge/client';
import { processControl, updater, type UpdateInfo } from '@/bridge/facilities';
import { translate } from '@/i18n/i18n';
import { dismissToast, showToast } from '@/kit/toast';
import { useUpdateStatusStore } from '@/stores/updateStatusStore';
import { isSystemManaged } from './systemInstall';

// The update found by the last check that found one, and whether its package
// is already downloaded. Page-wide: every view shows the same flow.
let pending: UpdateInfo | null = null;
let downloaded = false;

export function resetUpdateFlow(): void {
  pending = null;
  downloaded = false;
}

const setStatus = (...args: Parameters<ReturnType<typeof useUpdateStatusStore.getState>['setStatus']>) =>
  useUpdateStatusStore.getState().setStatus(...args);

/** Runs one check and, when an update is offered, its background download. True when it ends at "ready". */
export async function checkForUpdate(): Promise<boolean> {
  if (!isDesktopShell()) return false;
  if (await isSystemManaged()) return false;
  setStatus('checking');
  let offer: UpdateInfo | null;
  try {
    offer = await updater.check();
    if (offer && typeof offer.version !== 'string') throw new Error('The offered update has no version text');
  } catch (error) {
    console.warn('Update check failed:', toError(error).message);
    setStatus('error');
    return false;
  }
  if (!offer) {
    setStatus('current');
    return false;
  }
  pending = offer;
  downloaded = false;
  const version = offer.version.replace(/^v/, '');
  setStatus('downloading', version);
  try {
    await updater.download();
    downloaded = true;
  } catch (error) {
    console.warn('Update background download failed:', toError(error).message);
    downloaded = false;
  }
  setStatus('ready', version);
  return true;
}

/** Installs the pending update and relaunches the program; a failure is passed on. */
export async function installPendingUpdate(): Promise<void> {
  if (!pending) return;
  setStatus('installing', useUpdateStatusStore.getState().version);
  try {
    if (downloaded) await updater.install();
    else await updater.downloadAndInstall();
    await processControl.restart();
  } catch (reason) {
    const error = toError(reason);
    console.error('Update install failed:', error.message);
    setStatus('error');
    throw error;
  }
}

/** What every "Restart to update" button runs: the install with its progress and failure messages. */
export async function installUpdateWithToast(): Promise<void> {
  const id = showToast('loading', translate('update.installing'), { duration: Infinity, always: true });
  try {
    await installPendingUpdate();
    dismissToast(id);
  } catch {
    // The failure replaces the loading message; were failures hidden, the
    // loading message must still go.
    const shown = showToast('error', translate('update.failed'), { id });
    if (shown === undefined) dismissToast(id);
  }
}
