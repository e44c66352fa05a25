import { setToastFilter, type ToastKind } from '@/kit/toast';
import { useSettingsStore } from '@/stores/settingsStore';

/** Whether the in-app message settings let a toast of this kind show. */
export function toastKindShown(kind: ToastKind): boolean {
  const settings = useSettingsStore.getState().settings;
  switch (kind) {
    case 'success':
      return settings.toast_show_success !== false;
    case 'error':
      return settings.toast_show_error !== false;
    case 'info':
      return settings.toast_show_info !== false;
    default:
      return true;
  }
}

/** Lets the three in-app message switches hide toasts by kind. */
export function installToastFilter(): void {
  setToastFilter(toastKindShown);
}
