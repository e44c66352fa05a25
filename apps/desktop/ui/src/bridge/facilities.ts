import { invoke, isDesktopShell, listen } from './client';
import { CLOSE_REQUESTED_EVENT, FACILITY, WITHDRAW_TOOLTIP_EVENT, type MenuTree } from './contract';

export interface FileFilter {
  name: string;
  extensions: string[];
}
export interface OpenDialogOptions {
  directory?: boolean;
  multiple?: boolean;
  title?: string;
  defaultPath?: string;
  filters?: FileFilter[];
}
export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: FileFilter[];
}
export interface ConfirmOptions {
  title?: string;
  okLabel?: string;
  cancelLabel?: string;
}
export interface NotificationOptions {
  title: string;
  body?: string;
  silent?: boolean;
  tag?: string;
}
export interface UpdateInfo {
  version: string;
  currentVersion?: string;
  date?: string | null;
  body?: string | null;
}

/** Every shell facility the page uses, one typed wrapper each. */
export const app = {
  version: () => invoke<string>(FACILITY.appVersion),
  name: () => invoke<string>(FACILITY.appName),
};

/**
 * The view's tooltips are the shell's, and it changes one only when the
 * pointer moves: a dialog closing under a pointer at rest would leave its
 * tooltip standing. Nothing to answer, nothing to wait for.
 */
export function withdrawTooltip(): void {
  if (!isDesktopShell()) return;
  invoke(FACILITY.eventEmit, { event: WITHDRAW_TOOLTIP_EVENT, payload: null }).catch(() => undefined);
}

export const path = {
  homeDir: () => invoke<string>(FACILITY.pathHomeDir),
};

export const appWindow = {
  show: () => invoke<null>(FACILITY.windowShow),
  unminimize: () => invoke<null>(FACILITY.windowUnminimize),
  minimize: () => invoke<null>(FACILITY.windowMinimize),
  setFocus: () => invoke<null>(FACILITY.windowSetFocus),
  hide: () => invoke<null>(FACILITY.windowHide),
  close: () => invoke<null>(FACILITY.windowClose),
  /** A count, or null to remove the badge. */
  setBadgeCount: (count: number | null) => invoke<null>(FACILITY.windowSetBadgeCount, { count }),
  startDragging: () => invoke<null>(FACILITY.windowStartDragging),
  toggleMaximize: () => invoke<null>(FACILITY.windowToggleMaximize),
};

/**
 * Handles the shell's close request. The handler says whether to keep the
 * window; its answer must reach the shell within its bound, so a handler that
 * throws still answers (letting the close go on would quit the program).
 */
export function onCloseRequested(keepWindow: () => boolean | Promise<boolean>): Promise<() => void> {
  return listen<{ id: number }>(CLOSE_REQUESTED_EVENT, async ({ id }) => {
    let prevent = true;
    try {
      prevent = await keepWindow();
    } catch (error) {
      console.error('[Window] close handler failed:', error);
    }
    await invoke<null>(FACILITY.windowCloseRequestedAnswer, { id, prevent }).catch((error: Error) =>
      console.error('[Window] close answer failed:', error.message),
    );
  });
}

export const webview = {
  toggleDevtools: () => invoke<null>(FACILITY.webviewToggleDevtools),
};

export const dialog = {
  open: (options: OpenDialogOptions = {}) =>
    invoke<string | string[] | null>(FACILITY.dialogOpen, { ...options }),
  save: (options: SaveDialogOptions = {}) => invoke<string | null>(FACILITY.dialogSave, { ...options }),
  confirm: (message: string, options: ConfirmOptions = {}) =>
    invoke<boolean>(FACILITY.dialogConfirm, { message, ...options }),
};

export const fs = {
  readTextFile: (path: string) => invoke<string>(FACILITY.fsReadTextFile, { path }),
  writeTextFile: (path: string, contents: string) =>
    invoke<null>(FACILITY.fsWriteTextFile, { path, contents }),
};

export const notification = {
  permissionState: () => invoke<string>(FACILITY.notificationPermissionState),
  isPermissionGranted: () => invoke<boolean>(FACILITY.notificationIsPermissionGranted),
  requestPermission: () => invoke<string>(FACILITY.notificationRequestPermission),
  notify: (options: NotificationOptions) => invoke<null>(FACILITY.notificationNotify, { ...options }),
};

export const processControl = {
  exit: (code = 0) => invoke<never>(FACILITY.processExit, { code }),
  restart: () => invoke<never>(FACILITY.processRestart),
};

export const opener = {
  openUrl: (url: string) => invoke<null>(FACILITY.openerOpenUrl, { url }),
};

export const updater = {
  check: () => invoke<UpdateInfo | null>(FACILITY.updaterCheck),
  download: () => invoke<null>(FACILITY.updaterDownload),
  install: () => invoke<null>(FACILITY.updaterInstall),
  downloadAndInstall: () => invoke<null>(FACILITY.updaterDownloadAndInstall),
  /** True when the package manager owns the executable: no update is offered. */
  systemInstall: () => invoke<boolean>(FACILITY.updaterSystemInstall),
  /** False when the build has no update address: a check can find nothing. */
  hasSource: () => invoke<boolean>(FACILITY.updaterHasSource),
};

/** The tray icon and the window's menu bar, each described as one tree. */
export const nativeMenus = {
  /** Creates the tray (or reuses the one with that id) and sets its menu; answers whether it already existed. */
  setTrayTree: (args: { id: string; icon: string; tooltip: string; tree: MenuTree }) =>
    invoke<{ existed: boolean }>(FACILITY.traySetTree, { ...args }),
  /** Whether a status-notifier host (a panel that shows tray icons) is present now. */
  trayHostPresent: () => invoke<boolean>(FACILITY.trayHostPresent),
  setAppMenuTree: (tree: MenuTree) => invoke<null>(FACILITY.menuSetTree, { tree }),
  /** The menus' light or dark look; "system" gives them back the desktop's. */
  setMenuTheme: (theme: 'light' | 'dark' | 'system') => invoke<null>(FACILITY.menuSetTheme, { theme }),
};

/**
 * The clipboard: the shell's operations inside the desktop app (granted to
 * our own page only), the browser's clipboard outside it.
 */
export const clipboard = {
  readText: (): Promise<string> =>
    isDesktopShell() ? invoke<string>(FACILITY.clipboardReadText) : navigator.clipboard.readText(),
  writeText: (text: string): Promise<void> =>
    isDesktopShell()
      ? invoke<null>(FACILITY.clipboardWriteText, { text }).then(() => undefined)
      : navigator.clipboard.writeText(text),
};
