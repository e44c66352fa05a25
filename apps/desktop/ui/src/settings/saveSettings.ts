import { isDesktopShell, toError } from '@/bridge/client';
import { engine } from '@/bridge/engine';
import { translate } from '@/i18n/i18n';
import { showToast } from '@/kit/toast';
import { useCategoriesStore } from '@/stores/categoriesStore';
import { useSettingsStore } from '@/stores/settingsStore';
import { useUiStore } from '@/stores/uiStore';
import { useSettingsDraft } from './draftStore';
import { changedCategoryPaths } from './workingCopy';

/**
 * Save: the store takes the working copy, the changed category folders are
 * written, and inside the shell the engine's answer decides whether the
 * dialog closes. A refusal keeps the dialog open with its changes.
 */
export async function saveSettings(): Promise<void> {
  const draft = useSettingsDraft.getState();
  draft.setSaving(true);
  try {
    const copy = draft.copy;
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

/** Cancel, the close button, Escape or a click outside. */
export function cancelSettings(): void {
  useUiStore.getState().setShowSettingsDialog(false);
  useSettingsDraft.getState().reset();
}
