import { isDesktopShell } from '@/bridge/client';
import { commands } from '@/bridge/commands';
import { translate } from '@/i18n/i18n';
import { showToast } from '@/kit/toast';
import { useDownloadsStore } from '@/stores/downloadsStore';
import type { Download } from '@/types';

export interface ActiveEntry {
  id: string;
  filename: string;
  /** Percent done; null while the total is not known. */
  progress: number | null;
  speed: number;
  isPaused: boolean;
}

/** The downloads that run or are paused, in map order. */
export function activeEntries(downloads: ReadonlyMap<string, Download>): ActiveEntry[] {
  const entries: ActiveEntry[] = [];
  for (const d of downloads.values()) {
    if (d.status !== 'downloading' && d.status !== 'paused') continue;
    entries.push({
      id: d.id,
      filename: d.filename,
      progress: d.size ? (d.downloaded / d.size) * 100 : null,
      speed: typeof d.speed === 'number' ? d.speed : 0,
      isPaused: d.status === 'paused',
    });
  }
  return entries;
}

const speedSums = new WeakMap<ReadonlyMap<string, Download>, number>();

/** The sum of the numeric speeds of running downloads (paused ones do not move). */
export function totalSpeed(downloads: ReadonlyMap<string, Download>): number {
  // The footer asks on every change of the store, each key press in the list
  // too: the sum is kept for the map it was made from.
  const known = speedSums.get(downloads);
  if (known !== undefined) return known;
  let sum = 0;
  for (const d of downloads.values()) {
    if (d.status === 'downloading' && typeof d.speed === 'number' && Number.isFinite(d.speed)) sum += d.speed;
  }
  speedSums.set(downloads, sum);
  return sum;
}

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** Pause or resume from the sidebar: the store first, then the engine; a refusal rolls back. */
export async function togglePauseActive(id: string, isPaused: boolean): Promise<void> {
  const { updateStatus } = useDownloadsStore.getState();
  updateStatus(id, isPaused ? 'downloading' : 'paused', null);
  if (!isDesktopShell()) return;
  try {
    if (isPaused) await commands.resumeDownload(id);
    else await commands.pauseDownload(id);
    showToast('success', translate(isPaused ? 'toasts.downloadResumed' : 'toasts.downloadPaused'));
  } catch (error) {
    console.error(isPaused ? 'Failed to resume:' : 'Failed to pause:', messageOf(error));
    useDownloadsStore.getState().updateStatus(id, isPaused ? 'paused' : 'downloading', null);
    showToast('error', translate(isPaused ? 'toasts.resumeFailed' : 'toasts.pauseFailed'));
  }
}

/** Cancel from the sidebar: the entry leaves at once and is not brought back on a refusal. */
export async function cancelActive(id: string): Promise<void> {
  useDownloadsStore.getState().updateStatus(id, 'cancelled', null);
  if (!isDesktopShell()) return;
  try {
    await commands.cancelDownload(id);
    showToast('success', translate('toasts.downloadCancelled'));
  } catch (error) {
    console.error('Failed to cancel:', messageOf(error));
    showToast('error', translate('toasts.cancelFailed'));
  }
}
