import { isDesktopShell, toError } from '@/bridge/client';
import { engine } from '@/bridge/engine';
import { translate } from '@/i18n/i18n';
import { showToast } from '@/kit/toast';
import { isRelativeFolder, typedFolder } from '@/lib/folderPath';
import { useCategoriesStore } from '@/stores/categoriesStore';
import { useSettingsStore } from '@/stores/settingsStore';
import { useUiStore } from '@/stores/uiStore';
import { useSettingsDraft, type SettingsDraft } from './draftStore';
import type { SettingsTab } from './tabs';
import { changedCategoryPaths } from './workingCopy';
import type { Settings } from '@/types';

/**
 * Save: the store takes the working copy, the changed category folders are
 * written, and inside the shell the engine's answer decides whether the
 * dialog closes. A refusal keeps the dialog open with its changes.
 */
export async function saveSettings(): Promise<void> {
  const draft = useSettingsDraft.getState();
  // A folder that names no one place is said under its field; the tab that
  // holds it is shown, and nothing is saved or sent.
  const faulty = folderFaultTab(draft);
  if (faulty) {
    draft.setTab(faulty);
    return;
  }
  draft.setSaving(true);
  try {
    const copy = withTypedFolders(draft.copy);
    useSettingsStore.getState().updateSettings(copy);
    const categories = useCategoriesStore.getState();
    for (const { id, customPath } of changedCategoryPaths(categories.categories, draft.paths)) {
      categories.updateCategory(id, { customPath });
    }
    if (isDesktopShell()) {
      try {
        await engine.updateSettings(copy);
      } catch (reason) {
        const message = toError(reason).message;
        console.warn('Backend settings sync failed:', message);
        showToast('error', translate('toasts.settingsSaveFailed'), { description: message, inDialog: true });
        return;
      }
    }
    useSettingsDraft.getState().markSaved();
    useUiStore.getState().setShowSettingsDialog(false);
  } catch (error) {
    console.error('Failed to save settings:', toError(error).message);
  } finally {
    useSettingsDraft.getState().setSaving(false);
  }
}

/** The copy as it is saved: each folder without the white space at its ends. */
function withTypedFolders(copy: Settings): Settings {
  const temp = copy.temp_storage;
  return {
    ...copy,
    default_download_path: typedFolder(copy.default_download_path),
    ...(temp && typeof temp.custom_path === 'string' ? { temp_storage: { ...temp, custom_path: typedFolder(temp.custom_path) } } : {}),
  };
}

/** The tab of the first folder the draft cannot save, or null. */
export function folderFaultTab(draft: Pick<SettingsDraft, 'copy' | 'paths' | 'editedPaths'>): SettingsTab | null {
  const { default_download_path: folder, temp_storage: temp } = draft.copy;
  if (typedFolder(folder) === '' || isRelativeFolder(folder)) return 'downloads';
  // "Custom folder" names a folder, or the engine refuses it.
  const scratch = temp?.custom_path ?? '';
  if (temp?.mode === 'custom' && (typedFolder(scratch) === '' || isRelativeFolder(scratch))) return 'downloads';
  // Only folders typed now: one stored by an older version is not the user's doing here.
  if ([...draft.editedPaths].some((id) => isRelativeFolder(draft.paths[id] ?? ''))) return 'categories';
  return null;
}

/** Cancel, the close button, Escape or a click outside. */
export function cancelSettings(): void {
  useUiStore.getState().setShowSettingsDialog(false);
  useSettingsDraft.getState().reset();
}
