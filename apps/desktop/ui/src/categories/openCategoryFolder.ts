import { isDesktopShell } from '@/bridge/client';
import { commands } from '@/bridge/commands';
import { translate } from '@/i18n/i18n';
import { showToast } from '@/kit/toast';
import { categoryDownloadFolder } from '@/stores/folders';

export async function openCategoryFolder(categoryId: string): Promise<void> {
  if (!isDesktopShell()) {
    showToast('info', translate('toasts.openFolderDesktopOnly'));
    return;
  }
  try {
    await commands.openFolder(await categoryDownloadFolder(categoryId));
  } catch (error) {
    console.error('Failed to open category folder:', error instanceof Error ? error.message : String(error));
    showToast('error', translate('toasts.openFolderFailed'));
  }
}
