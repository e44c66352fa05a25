import { translate } from '@/i18n/i18n';
import { showToast } from '@/kit/toast';
import { useSettingsStore } from '@/stores/settingsStore';
import { useUpdateStatusStore, type UpdateStatus } from '@/stores/updateStatusStore';
import { checkForUpdate, installUpdateWithToast } from './updateFlow';

export const FIRST_CHECK_DELAY_MS = 3_000;
export const CHECK_INTERVAL_MS = 86_400_000;

const SKIPPED: readonly UpdateStatus[] = ['ready', 'installing', 'checking', 'downloading'];

/** One timed step: check unless a check runs or an update waits, and announce a found update. */
export async function timedUpdateStep(): Promise<void> {
  if (SKIPPED.includes(useUpdateStatusStore.getState().status)) return;
  if (!(await checkForUpdate())) return;
  const version = useUpdateStatusStore.getState().version ?? '';
  showToast('info', translate('update.ready', { version }), {
    description: translate('update.readyDesc'),
    duration: Infinity,
    always: true,
    action: { label: translate('update.restart'), onClick: () => void installUpdateWithToast() },
  });
}

let stopRunning: (() => void) | null = null;

/**
 * Starts the timed checks while `auto_check_updates` is on: once after 3 s,
 * then every 24 h. Both timers stop when the setting turns off; turning it on
 * again starts them afresh.
 */
export async function autoUpdateCheck(): Promise<void> {
  stopAutoUpdateCheck();
  if (!useSettingsStore.getState().settings.auto_check_updates) return;
  const run = () => {
    timedUpdateStep().catch((error: Error) => console.error('[Updater] Timed check failed:', error.message));
  };
  const first = setTimeout(run, FIRST_CHECK_DELAY_MS);
  const daily = setInterval(run, CHECK_INTERVAL_MS);
  const unsubscribe = useSettingsStore.subscribe((s) => {
    if (!s.settings.auto_check_updates) stopAutoUpdateCheck();
  });
  stopRunning = () => {
    clearTimeout(first);
    clearInterval(daily);
    unsubscribe();
  };
}

export function stopAutoUpdateCheck(): void {
  const stop = stopRunning;
  stopRunning = null;
  stop?.();
}
