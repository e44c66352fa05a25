import { useEffect, useRef, useState } from 'react';
import { isDesktopShell, listen } from '@/bridge/client';
import { path as shellPath } from '@/bridge/facilities';
import { keepSelectionShown } from '@/downloads/shownDownloads';
import { ensureNotificationPermission, registerEngineEventListeners } from '@/engine';
import { changeLanguage, currentLanguage, translate } from '@/i18n/i18n';
import { applyLanguage } from '@/i18n/languages';
import { languageSyncStep } from '@/i18n/settingsSync';
import { intakePastedUrls, intakeSetDownloadUrl } from '@/intake/routes';
import { showToast } from '@/kit/toast';
import { isHomeRelative } from '@/lib/folderPath';
import { useCredentialsStore } from '@/stores/credentialsStore';
import { watchExtensionApprovals } from '@/stores/extensionOriginsStore';
import { integrationOffText, useHostStatusStore } from '@/stores/hostStatusStore';
import { useSettingsStore } from '@/stores/settingsStore';
import { applyTheme, resolvedTheme, type ResolvedTheme } from '@/styles/theme';
import { autoUpdateCheck, setupNativeShell } from './shellHooks';
import { installShortcuts } from './shortcuts';

/** The warning toast of a browser integration server that could not listen. */
async function announceBrowserIntegration(): Promise<void> {
  const failure = await useHostStatusStore.getState().loadBrowserIntegration();
  const text = integrationOffText(failure, translate);
  if (text) showToast('warning', text);
}

/**
 * The root's start-up effects, in their order. Each effect lists exactly what
 * it reads, so the ones that follow the settings run again when those change.
 * Returns the toaster's theme.
 */
export function useStartup(): ResolvedTheme {
  const loaded = useSettingsStore((s) => s.loaded);
  const language = useSettingsStore((s) => s.settings.language);
  const font = useSettingsStore((s) => s.settings.font);
  const autoCheck = useSettingsStore((s) => s.settings.auto_check_updates);
  const theme = useSettingsStore((s) => s.settings.theme);
  const downloadPath = useSettingsStore((s) => s.settings.default_download_path);
  const [toasterTheme, setToasterTheme] = useState<ResolvedTheme>(() => resolvedTheme(theme));

  // a: the language follows the settings once they are loaded; then, once,
  // a browser integration that could not start is said in that language.
  const integrationAnnounced = useRef(false);
  useEffect(() => {
    const step = languageSyncStep({ loaded, language: language ?? '', font: font ?? null }, currentLanguage());
    void (async () => {
      if (step.switchTo) await changeLanguage(step.switchTo);
      if (step.apply) applyLanguage(step.apply.code, step.apply.font);
      if (loaded && !integrationAnnounced.current) {
        integrationAnnounced.current = true;
        await announceBrowserIntegration();
      }
    })().catch((error: Error) => console.error('[Language] Failed to apply the language:', error.message));
  }, [loaded, language, font]);

  // b: the page-wide shortcuts, and the selection kept to the rows in sight.
  useEffect(() => installShortcuts(), []);
  useEffect(() => keepSelectionShown(), []);

  // c: the automatic update check.
  useEffect(() => {
    if (!autoCheck) return;
    autoUpdateCheck().catch((error: Error) => console.error('[Updater] Update check failed:', error.message));
  }, [autoCheck]);

  // d: tray, menus and close handler, and the notification permission.
  useEffect(() => {
    if (!isDesktopShell()) return undefined;
    let teardown: (() => void) | void;
    let gone = false;
    setupNativeShell()
      .then((done) => {
        if (gone) done?.();
        else teardown = done;
      })
      .catch((error: Error) => console.error('[Shell] Native shell setup failed:', error.message));
    void ensureNotificationPermission();
    return () => {
      gone = true;
      teardown?.();
    };
  }, []);

  // e: the toaster's theme follows the setting and, for "system", the preference live.
  useEffect(() => {
    setToasterTheme(resolvedTheme(theme));
    const query = window.matchMedia?.('(prefers-color-scheme: dark)');
    if (!query) return undefined;
    const follow = () => setToasterTheme(resolvedTheme(theme));
    query.addEventListener('change', follow);
    return () => query.removeEventListener('change', follow);
  }, [theme]);

  // f: "~" in the default download folder becomes the home folder, once loaded.
  useEffect(() => {
    if (!isDesktopShell() || !loaded || !isHomeRelative(downloadPath)) return;
    shellPath
      .homeDir()
      .then((home) => {
        useSettingsStore.getState().setDefaultDownloadPath(home.replace(/\/$/, '') + downloadPath.slice(1));
      })
      .catch((error: Error) => console.error('[Settings] Failed to resolve the home folder:', error.message));
  }, [loaded, downloadPath]);

  // g: the document's theme and the pre-paint script's stored copy; for
  // "system", the preference live (the shell's menu theme moves it too).
  useEffect(() => {
    applyTheme(theme);
    const query = window.matchMedia?.('(prefers-color-scheme: dark)');
    if (!query) return undefined;
    const follow = () => applyTheme(theme);
    query.addEventListener('change', follow);
    return () => query.removeEventListener('change', follow);
  }, [theme]);

  // h: settings, then, without waiting, the saved logins.
  useEffect(() => {
    void useSettingsStore.getState().loadFromBackend();
    void useCredentialsStore.getState().loadFromBackend();
  }, []);

  // i: the engine's events and the "set-download-url" hand-over.
  useEffect(() => {
    const stopEvents = registerEngineEventListeners();
    if (!isDesktopShell()) return stopEvents;
    let release: (() => void) | null = null;
    let gone = false;
    listen<unknown>('set-download-url', intakeSetDownloadUrl).then(
      (done) => (gone ? done() : (release = done)),
      (error: Error) => console.error('[Events] Failed to listen to set-download-url:', error.message),
    );
    return () => {
      gone = true;
      stopEvents();
      release?.();
    };
  }, []);

  // i2: Firefox installs of the extension that ask to use the program.
  useEffect(() => watchExtensionApprovals(), []);

  // j: links pasted outside the fields.
  useEffect(() => {
    window.addEventListener('paste', intakePastedUrls);
    return () => window.removeEventListener('paste', intakePastedUrls);
  }, []);

  return toasterTheme;
}
