// Every name the page and the desktop shell agree on. The shell side is
// described in docs/page-bridge.md; nothing outside src/bridge/ (and the test
// support that imitates the shell) reads these names.

/** The global object the shell injects at document start. */
export const BRIDGE_GLOBAL = '__VELMORA__' as const;

/** The marker attribute of the areas that drag the window. */
export const DRAG_REGION_ATTRIBUTE = 'data-velmora-drag-region' as const;

/** The text `invoke` rejects with outside the desktop shell. */
export const NOT_IN_DESKTOP_APP = 'Not running in the desktop app';

/** The event the shell emits when the user closes the window. */
export const CLOSE_REQUESTED_EVENT = 'window:close-requested' as const;

/** How long the shell waits for the page's answer to a close request. */
export const CLOSE_REQUEST_BOUND_MS = 2000;

export type EventHandler = (payload: unknown) => void;

/** The shape of `window.__VELMORA__`. */
export interface ShellBridge {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: EventHandler): Promise<number>;
  unlisten(event: string, id: number): void;
  readonly dragRegionAttribute: string;
  /** Batched event delivery: called by the shell, never by the page. */
  __deliver(batch: Array<[string, unknown]>): void;
}

/** Facility operations: the names with a ':' that the shell serves itself. */
export const FACILITY = {
  appVersion: 'app:version',
  appName: 'app:name',
  pathHomeDir: 'path:home_dir',
  eventEmit: 'event:emit',
  windowShow: 'window:show',
  windowUnminimize: 'window:unminimize',
  windowMinimize: 'window:minimize',
  windowSetFocus: 'window:set_focus',
  windowHide: 'window:hide',
  windowClose: 'window:close',
  windowStartDragging: 'window:start_dragging',
  windowToggleMaximize: 'window:toggle_maximize',
  windowSetBadgeCount: 'window:set_badge_count',
  windowCloseRequestedAnswer: 'window:close_requested_answer',
  webviewToggleDevtools: 'webview:toggle_devtools',
  dialogOpen: 'dialog:open',
  dialogSave: 'dialog:save',
  dialogConfirm: 'dialog:confirm',
  fsReadTextFile: 'fs:read_text_file',
  fsWriteTextFile: 'fs:write_text_file',
  notificationIsPermissionGranted: 'notification:is_permission_granted',
  notificationRequestPermission: 'notification:request_permission',
  notificationPermissionState: 'notification:permission_state',
  notificationNotify: 'notification:notify',
  processExit: 'process:exit',
  processRestart: 'process:restart',
  openerOpenUrl: 'opener:open_url',
  clipboardReadText: 'clipboard:read_text',
  clipboardWriteText: 'clipboard:write_text',
  updaterCheck: 'updater:check',
  updaterDownload: 'updater:download',
  updaterInstall: 'updater:install',
  updaterDownloadAndInstall: 'updater:download_and_install',
  updaterSystemInstall: 'updater:system_install',
  updaterHasSource: 'updater:has_source',
  traySetTree: 'tray:set_tree',
  trayHostPresent: 'tray:host_present',
  menuSetTree: 'menu:set_tree',
  menuSetTheme: 'menu:set_theme',
} as const;

export type FacilityName = (typeof FACILITY)[keyof typeof FACILITY];

/** The engine commands the page sends (names without a ':'). */
export const COMMANDS = [
  'get_settings',
  'update_settings',
  'get_credentials',
  'add_credential',
  'update_credential',
  'delete_credential',
  'get_secret_storage',
  'get_browser_integration',
  'get_extension_origins',
  'set_extension_origin',
  'settle_hand_over',
  'get_hand_over',
  'probe_links',
  'saved_file_names',
  'get_downloads',
  'add_download',
  'start_media_download',
  'add_downloads_batch',
  'pause_download',
  'resume_download',
  'cancel_download',
  'retry_download',
  'delete_download',
  'update_download',
  'move_download_file',
  'file_exists',
  'open_file',
  'show_in_folder',
  'open_folder',
  'get_queues',
  'get_queue_schedules',
  'create_queue',
  'update_queue',
  'delete_queue',
  'start_queue',
  'stop_queue',
  'execute_post_action',
  'clear_all_downloads',
  'open_devtools',
] as const;

export type CommandName = (typeof COMMANDS)[number];

/** The ten engine events, with the envelope type each carries. */
export const ENGINE_EVENTS = {
  'download-progress': 'DownloadProgress',
  'segment-progress': 'SegmentProgress',
  'download-status': 'DownloadStatusChanged',
  'download-added': 'DownloadAdded',
  'download-updated': 'DownloadUpdated',
  'download-removed': 'DownloadRemoved',
  'queue-started': 'QueueStarted',
  'queue-completed': 'QueueCompleted',
  'credential-required': 'CredentialRequired',
  'core-error': 'Error',
} as const;

export type EngineEventName = keyof typeof ENGINE_EVENTS;
export type EngineEnvelopeType = (typeof ENGINE_EVENTS)[EngineEventName];

/** Emitted by the page for the shell: a dialog closed, so a tooltip of its would stand over what is left. */
export const WITHDRAW_TOOLTIP_EVENT = 'withdraw-tooltip';

/** The other page events the page listens to. */
export const PAGE_EVENTS = {
  backendLog: 'backend-log',
  showNewDownloadDialog: 'show-new-download-dialog',
  showBatchDownloadDialog: 'show-batch-download-dialog',
  setDownloadUrl: 'set-download-url',
  menuActivated: 'menu-activated',
  extensionApprovalRequested: 'extension-approval-requested',
  eventsLagged: 'events-lagged',
  handOverSettled: 'hand-over-settled',
} as const;

/**
 * A menu as the page describes it to the shell: one declarative tree per
 * menu. Items and submenus need an id unique within the tree; predefined
 * entries name one of the shell's own items and need none.
 */
export type PredefinedMenuItem =
  | 'Separator'
  | 'Undo'
  | 'Redo'
  | 'Cut'
  | 'Copy'
  | 'Paste'
  | 'SelectAll'
  | 'Fullscreen'
  | 'Minimize'
  | 'Maximize'
  | 'CloseWindow'
  | 'Quit'
  | 'Services'
  | 'Hide'
  | 'HideOthers'
  | 'ShowAll';

export type MenuNode =
  | { kind: 'item'; id: string; text: string; accelerator?: string; enabled?: boolean }
  | { kind: 'submenu'; id: string; text: string; enabled?: boolean; items: MenuNode[] }
  | { kind: 'predefined'; item: PredefinedMenuItem; text?: string };

export interface MenuTree {
  dir: 'ltr' | 'rtl';
  items: MenuNode[];
}

/** The payload of the menu activation event: which menu, which item id. */
export interface MenuActivation {
  menu: 'tray' | 'app';
  id: string;
}
