import { isDesktopShell } from '@/bridge/client';
import { appWindow, notification } from '@/bridge/facilities';
import { translate } from '@/i18n/i18n';
import { useDownloadsStore } from '@/stores/downloadsStore';
import { useSettingsStore } from '@/stores/settingsStore';
import type { Settings } from '@/types';

// Asked at most once per page load: a denial or a failing facility is not
// asked again until the page reloads.
let granted = false;
let checked = false;
let started = false;

/** Tests start every case from a fresh page load. */
export function forgetNotificationPermission(): void {
  granted = false;
  checked = false;
  started = false;
}

export async function ensureNotificationPermission(): Promise<boolean> {
  if (!isDesktopShell()) {
    console.warn('[Notifications] Not running in the desktop app; notifications are off');
    return false;
  }
  if (started) return granted;
  started = true;
  try {
    const state = await notification.permissionState();
    granted = state === 'granted' ? true : state === 'denied' ? false : await notification.isPermissionGranted();
    checked = true;
    if (!granted) granted = (await notification.requestPermission()) === 'granted';
    console.info(`[Notifications] Permission ${granted ? 'granted' : 'denied'}`);
  } catch (error) {
    checked = true;
    granted = false;
    console.error('[Notifications] Permission check failed:', (error as Error).message);
  }
  return granted;
}

export type NotificationKind = 'download-completed' | 'download-failed' | 'queue-completed' | 'queue-started';

type Gate = keyof Pick<Settings, 'notify_on_complete' | 'notify_on_error'>;

async function send(kind: NotificationKind, gate: Gate | null, title: string, body: string): Promise<void> {
  const { settings } = useSettingsStore.getState();
  if (gate && !settings[gate]) return;
  if (!(isDesktopShell() && granted)) {
    if (!checked) await ensureNotificationPermission();
    if (!granted) return;
  }
  try {
    // The tag names the kind; the shell picks a sound per kind unless silent.
    await notification.notify({ title, body, silent: !settings.notify_sound, tag: kind });
  } catch (error) {
    console.error('[Notifications] Failed to send a notification:', (error as Error).message);
  }
}

export const notifyDownloadComplete = (name: string) =>
  send('download-completed', 'notify_on_complete', translate('notifications.downloadComplete'), name);

export const notifyDownloadFailed = (name: string, error: string | null) =>
  send('download-failed', 'notify_on_error', translate('notifications.downloadFailed'), error ? `${name}: ${error}` : name);

/** One notification for a burst of completions or failures. */
export const notifyDownloadsComplete = (count: number) =>
  send('download-completed', 'notify_on_complete', translate('notifications.downloadComplete'), translate('toasts.downloadsCompletedCount', { n: count }));

export const notifyDownloadsFailed = (count: number) =>
  send('download-failed', 'notify_on_error', translate('notifications.downloadFailed'), translate('toasts.downloadsFailedCount', { n: count }));

export const notifyQueueComplete = (queueName: string) =>
  send(
    'queue-completed',
    'notify_on_complete',
    translate('notifications.queueComplete'),
    translate('notifications.queueCompleteBody', { name: queueName }),
  );

export const notifyQueueStarted = (queueName: string) =>
  send(
    'queue-started',
    null,
    translate('notifications.queueStarted'),
    translate('notifications.queueStartedBody', { name: queueName }),
  );

export function pageIsHidden(): boolean {
  return document.visibilityState !== 'visible';
}

export async function updateWindowBadge(): Promise<void> {
  if (!isDesktopShell()) return;
  let count = 0;
  for (const download of useDownloadsStore.getState().downloads.values()) {
    if (download.status === 'downloading') count += 1;
  }
  try {
    await appWindow.setBadgeCount(count > 0 ? count : null);
  } catch (error) {
    console.debug('[Badge] Failed to update the badge:', (error as Error).message);
  }
}
