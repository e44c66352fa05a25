import { isDesktopShell } from '@/bridge/client';
import { engine } from '@/bridge/engine';
import { translate } from '@/i18n/i18n';
import { showToast } from '@/kit/toast';
import { suspendPersistence } from '@/stores/persistence';
import { useUiStore } from '@/stores/uiStore';

/** Tools › Open DevTools. The engine's command refuses in this build; Ctrl+Alt+D is the working way. */
export async function openDevtoolsWithToast(): Promise<void> {
  if (!isDesktopShell()) {
    showToast('info', translate('toasts.devtoolsBrowserHint'));
    return;
  }
  try {
    await engine.openDevtools();
  } catch (error) {
    console.error('[DevTools] Failed to open DevTools:', (error as Error).message);
    showToast('error', translate('toasts.devtoolsUnavailable'));
  }
}

/** The page's entries, in the order they go; language, theme, font and the batch options stay. */
export const RESET_STORAGE_KEYS = [
  'velmora-downloads',
  'velmora-categories',
  'velmora-queues',
  'velmora-settings',
  'velmora-ui',
] as const;

export const RESET_RELOAD_DELAY_MS = 1000;

/** Removes the page's own entries and keeps anything from writing them again before the reload. */
function clearPageStorage(): void {
  // Writes are stopped before the keys go: a progress event in the second
  // before the reload would otherwise write the old list back.
  suspendPersistence();
  for (const key of RESET_STORAGE_KEYS) {
    try {
      localStorage.removeItem(key);
    } catch (error) {
      console.warn(`[Reset] Failed to remove ${key}:`, (error as Error).message);
    }
  }
}

export async function resetPageData(reload: () => void): Promise<void> {
  clearPageStorage();
  if (isDesktopShell()) {
    try {
      await engine.clearAllDownloads();
    } catch (error) {
      console.warn('[Reset] Failed to clear the engine downloads:', (error as Error).message);
    }
  }
  showToast('success', translate('toasts.allDataCleared'));
  setTimeout(reload, RESET_RELOAD_DELAY_MS);
}

/** Tools › Reset all data, behind the shared confirmation. */
export function confirmResetPageData(reload: () => void = () => window.location.reload()): void {
  useUiStore.getState().openConfirmDialog({
    title: translate('menu.confirmResetData.title'),
    description: translate('menu.confirmResetData.description'),
    confirmLabel: translate('menu.confirmResetData.confirm'),
    variant: 'destructive',
    onConfirm: () => resetPageData(reload),
  });
}

/**
 * The error view's way out: only what the page keeps in its own storage goes,
 * never the engine's downloads. The reloaded page reads the downloads and
 * queues from the engine again; categories and view go back to defaults.
 */
export function confirmResetPageStorage(reload: () => void): void {
  useUiStore.getState().openConfirmDialog({
    title: translate('shell.confirmResetPageData.title'),
    description: translate('shell.confirmResetPageData.description'),
    confirmLabel: translate('shell.confirmResetPageData.confirm'),
    variant: 'destructive',
    onConfirm: () => {
      clearPageStorage();
      reload();
    },
  });
}
