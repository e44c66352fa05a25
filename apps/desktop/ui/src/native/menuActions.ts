import { dialogIsOpen } from '@/app/shortcuts';
import type { MenuActivation } from '@/bridge/contract';
import { opener, processControl } from '@/bridge/facilities';
import { exportPageData, importPageData } from '@/header/pageDataFile';
import { startQueueWithToasts } from '@/header/queueControl';
import { askForAddDialog } from '@/intake/handOvers';
import { useUiStore } from '@/stores/uiStore';
import { QUEUE_ITEM_PREFIX } from './appMenu';
import { MAKER_WEBSITE } from './makerWebsite';
import { putWindowAway, showMainWindow } from './windowControl';

type Action = () => void;

const ui = () => useUiStore.getState();

/** Logs a failure of an action that nobody waits for. */
function detached(label: string, work: () => Promise<unknown>): void {
  work().catch((error: unknown) => console.error(`${label}:`, error));
}

/** Page commands that the page's own shortcuts also withhold while a dialog is open. */
function outsideDialogs(action: Action): Action {
  return () => {
    if (!dialogIsOpen()) action();
  };
}

/**
 * The tray is used while the window may be hidden: its dialog items bring
 * the window up first, without waiting for it, so the dialog never opens
 * out of sight.
 */
function inShownWindow(action: Action): Action {
  return () => {
    void showMainWindow();
    action();
  };
}

const quit: Action = () => detached('Failed to quit', () => processControl.exit(0));

const TRAY_ACTIONS: Record<string, Action> = {
  'new-download': inShownWindow(() => askForAddDialog('showNewDownloadDialog')),
  'batch-import': inShownWindow(() => askForAddDialog('showBatchImportDialog')),
  'show-window': () => void showMainWindow(),
  settings: inShownWindow(() => ui().setShowSettingsDialog(true)),
  quit,
};

const APP_ACTIONS: Record<string, Action> = {
  about: () => ui().setShowAboutDialog(true),
  settings: () => ui().setShowSettingsDialog(true),
  'new-download': () => askForAddDialog('showNewDownloadDialog'),
  'batch-import': () => askForAddDialog('showBatchImportDialog'),
  'export-downloads': outsideDialogs(() => detached('Export downloads failed', exportPageData)),
  'import-downloads': outsideDialogs(() => detached('Import downloads failed', importPageData)),
  'manage-queues': () => ui().setShowQueueManagerDialog(true),
  'toggle-sidebar': outsideDialogs(() => ui().toggleSidebar()),
  'minimize-to-tray': () => void putWindowAway(),
  website: () => {
    if (MAKER_WEBSITE) detached('Failed to open the website', () => opener.openUrl(MAKER_WEBSITE));
  },
  contact: () => ui().setShowAboutDialog(true),
  // The shell's Ctrl+Q arrives like a click on the tray's item.
  quit,
};

function actionFor({ menu, id }: MenuActivation): Action | undefined {
  if (menu === 'tray') return Object.hasOwn(TRAY_ACTIONS, id) ? TRAY_ACTIONS[id] : undefined;
  if (Object.hasOwn(APP_ACTIONS, id)) return APP_ACTIONS[id];
  if (id.startsWith(QUEUE_ITEM_PREFIX)) {
    const queueId = id.slice(QUEUE_ITEM_PREFIX.length);
    return () => detached('Failed to start the queue', () => startQueueWithToasts(queueId));
  }
  return undefined;
}

/** Runs the item the shell reports as activated; anything unknown is only logged. */
export function handleMenuActivation(payload: unknown): void {
  const activation = payload as Partial<MenuActivation> | null;
  const action =
    activation && (activation.menu === 'tray' || activation.menu === 'app') && typeof activation.id === 'string'
      ? actionFor(activation as MenuActivation)
      : undefined;
  if (action) action();
  else console.warn('[Menu] Unknown menu item:', payload);
}
