import { isMacShell } from '@/app/MainLayout';
import type { MenuTree } from '@/bridge/contract';
import { nativeMenus } from '@/bridge/facilities';
import { TRAY_ICONS } from '@/assets';
import { textDirection, translate } from '@/i18n/i18n';
import { pageLoad } from './pageLoad';

/** The shell keeps the tray across page reloads under this id. */
export const TRAY_ID = 'velmora-tray';

const SEPARATOR = { kind: 'predefined', item: 'Separator' } as const;

export function buildTrayMenu(): MenuTree {
  return {
    dir: textDirection(),
    items: [
      { kind: 'item', id: 'new-download', text: translate('menu.newDownload'), accelerator: 'CmdOrCtrl+N' },
      {
        kind: 'item',
        id: 'batch-import',
        text: translate('contextMenu.batchImport'),
        accelerator: 'CmdOrCtrl+Shift+N',
      },
      SEPARATOR,
      { kind: 'item', id: 'show-window', text: translate('tray.showWindow') },
      SEPARATOR,
      { kind: 'item', id: 'settings', text: translate('settings.title'), accelerator: 'CmdOrCtrl+,' },
      SEPARATOR,
      { kind: 'item', id: 'quit', text: translate('tray.quit'), accelerator: 'CmdOrCtrl+Q' },
    ],
  };
}

const PNG_DATA_PREFIX = 'data:image/png;base64,';

/** The PNG bytes, base64, of the icon for this platform (the template one on macOS). */
export function trayIconBase64(): string {
  const address = isMacShell() ? TRAY_ICONS.template : TRAY_ICONS.color;
  if (!address.startsWith(PNG_DATA_PREFIX)) throw new Error('the tray icon is not an inline PNG');
  return address.slice(PNG_DATA_PREFIX.length);
}

function sendTray() {
  return nativeMenus.setTrayTree({
    id: TRAY_ID,
    icon: trayIconBase64(),
    tooltip: translate('tray.tooltip'),
    tree: buildTrayMenu(),
  });
}

/**
 * One tray per page load. The shell creates it or, after a reload, finds the
 * one it kept under the same id and gives it the fresh menu. AppIndicator has
 * no left-click event (a click opens the menu), so the menu's show item and
 * the middle click bring the window back.
 */
export async function setupTray(): Promise<void> {
  if (pageLoad.traySetUp) {
    console.info('System tray already initialized in this session');
    return;
  }
  // Taken before the request, so that a mount while it is in flight sends no second one.
  pageLoad.traySetUp = true;
  try {
    const { existed } = await sendTray();
    pageLoad.trayExists = true;
    console.info(existed ? 'Found existing tray icon, reusing it' : 'System tray initialized successfully');
  } catch (error) {
    pageLoad.traySetUp = false;
    console.error('Failed to initialize system tray:', error);
  }
}

export async function refreshTrayMenu(): Promise<void> {
  if (!pageLoad.trayExists) return;
  try {
    await sendTray();
  } catch (error) {
    console.error('Failed to refresh tray menu:', error);
  }
}
