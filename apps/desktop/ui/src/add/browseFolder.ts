import { isDesktopShell } from '@/bridge/client';
import { dialog } from '@/bridge/facilities';
import { translate } from '@/i18n/i18n';
import { showToast } from '@/kit/toast';

/**
 * The folder picker of both add dialogs: answers the chosen folder, or null
 * (cancelled, refused, or outside the shell, each with its toast).
 */
export async function browseForFolder(current: string): Promise<string | null> {
  if (!isDesktopShell()) {
    showToast('error', translate('toasts.browseDesktopOnly'), { inDialog: true });
    return null;
  }
  try {
    const picked = await dialog.open({
      directory: true,
      multiple: false,
      ...(current && !current.startsWith('~') ? { defaultPath: current } : {}),
    });
    const folder = Array.isArray(picked) ? picked[0] : picked;
    return folder || null;
  } catch (error) {
    console.error('[Browse] Failed to open the folder picker:', (error as Error).message);
    showToast('error', translate('toasts.dirPickerFailed'), { inDialog: true });
    return null;
  }
}
