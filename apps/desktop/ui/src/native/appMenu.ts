import { PRODUCT_NAME } from '@/app/MainLayout';
import type { MenuNode, MenuTree, PredefinedMenuItem } from '@/bridge/contract';
import { nativeMenus } from '@/bridge/facilities';
import { textDirection, translate } from '@/i18n/i18n';
import { displayQueueName } from '@/stores/folders';
import { queueList, useQueuesStore } from '@/stores/queuesStore';
import type { Queue } from '@/types';
import { MAKER_WEBSITE } from './makerWebsite';

/** The dictionary key of each predefined item's label. */
export const PREDEFINED_KEYS: Record<Exclude<PredefinedMenuItem, 'Separator'>, string> = {
  Services: 'appMenu.services',
  Hide: 'appMenu.hide',
  HideOthers: 'appMenu.hideOthers',
  ShowAll: 'appMenu.showAll',
  Quit: 'appMenu.quit',
  CloseWindow: 'appMenu.closeWindow',
  Undo: 'appMenu.undo',
  Redo: 'appMenu.redo',
  Cut: 'appMenu.cut',
  Copy: 'appMenu.copy',
  Paste: 'appMenu.paste',
  SelectAll: 'appMenu.selectAll',
  Fullscreen: 'appMenu.fullscreen',
  Minimize: 'appMenu.minimize',
  Maximize: 'appMenu.maximize',
};

/** The prefix of the Queues submenu's start items; the rest is the queue's id. */
export const QUEUE_ITEM_PREFIX = 'queue-';

const SEPARATOR: MenuNode = { kind: 'predefined', item: 'Separator' };

/** The platform's own item, labelled in the page's language (the shell's labels are English). */
function predefined(item: Exclude<PredefinedMenuItem, 'Separator'>): MenuNode {
  return { kind: 'predefined', item, text: translate(PREDEFINED_KEYS[item]) };
}

function item(id: string, key: string, accelerator?: string): MenuNode {
  const text = translate(key);
  return accelerator ? { kind: 'item', id, text, accelerator } : { kind: 'item', id, text };
}

function submenu(id: string, text: string, items: MenuNode[]): MenuNode {
  return { kind: 'submenu', id, text, items };
}

function queueItems(queues: readonly Pick<Queue, 'id' | 'name'>[]): MenuNode[] {
  if (queues.length === 0) {
    return [{ kind: 'item', id: 'no-queues', text: translate('appMenu.noQueues'), enabled: false }];
  }
  return queues.map((q) => ({
    kind: 'item',
    id: QUEUE_ITEM_PREFIX + q.id,
    // The built-in queue by the name the sidebar gives it in this language.
    text: translate('appMenu.startQueue', { name: displayQueueName(q) }),
  }));
}

export interface AppMenuSources {
  queues: readonly Pick<Queue, 'id' | 'name'>[];
  /** Empty leaves the Help menu's website item out. */
  website: string;
}

/** The window's menu bar in the current language. */
export function buildAppMenuTree({ queues, website }: AppMenuSources): MenuTree {
  return {
    dir: textDirection(),
    items: [
      submenu('product', PRODUCT_NAME, [
        item('about', 'appMenu.about'),
        SEPARATOR,
        item('settings', 'appMenu.settings', 'CmdOrCtrl+,'),
        SEPARATOR,
        predefined('Services'),
        SEPARATOR,
        predefined('Hide'),
        predefined('HideOthers'),
        predefined('ShowAll'),
        SEPARATOR,
        predefined('Quit'),
      ]),
      submenu('file', translate('appMenu.file'), [
        item('new-download', 'menu.newDownload', 'CmdOrCtrl+N'),
        item('batch-import', 'appMenu.batchImport', 'CmdOrCtrl+Shift+N'),
        SEPARATOR,
        item('export-downloads', 'appMenu.exportDownloads', 'CmdOrCtrl+E'),
        item('import-downloads', 'appMenu.importDownloads', 'CmdOrCtrl+I'),
        SEPARATOR,
        predefined('CloseWindow'),
      ]),
      submenu('edit', translate('appMenu.edit'), [
        predefined('Undo'),
        predefined('Redo'),
        SEPARATOR,
        predefined('Cut'),
        predefined('Copy'),
        predefined('Paste'),
        predefined('SelectAll'),
      ]),
      submenu('queues', translate('menu.queues'), [
        item('manage-queues', 'appMenu.manageQueues'),
        SEPARATOR,
        ...queueItems(queues),
      ]),
      submenu('view', translate('appMenu.view'), [
        item('toggle-sidebar', 'appMenu.toggleSidebar', 'CmdOrCtrl+B'),
        SEPARATOR,
        predefined('Fullscreen'),
      ]),
      submenu('window', translate('appMenu.window'), [
        predefined('Minimize'),
        predefined('Maximize'),
        SEPARATOR,
        item('minimize-to-tray', 'appMenu.minimizeToTray'),
      ]),
      submenu('help', translate('appMenu.help'), [
        ...(website ? [item('website', 'appMenu.website')] : []),
        item('contact', 'appMenu.contact'),
      ]),
    ],
  };
}

/** Builds the menu bar from the queues of this moment; a refused tree leaves the previous menu. */
export async function buildAppMenu(): Promise<void> {
  try {
    const tree = buildAppMenuTree({ queues: queueList(useQueuesStore.getState()), website: MAKER_WEBSITE });
    await nativeMenus.setAppMenuTree(tree);
    console.info('Native app menu initialized successfully');
  } catch (error) {
    console.error('Failed to initialize app menu:', error);
  }
}

/**
 * The menu bar of the page's error view: what works without the page's
 * views, the shell's own Quit first among it. The page stops at its first
 * render before its start-up could send the full menu bar.
 */
export function buildErrorViewMenuTree(): MenuTree {
  return {
    dir: textDirection(),
    items: [
      submenu('file', translate('appMenu.file'), [predefined('Quit')]),
      submenu('edit', translate('appMenu.edit'), [predefined('Copy'), predefined('SelectAll')]),
      submenu('window', translate('appMenu.window'), [predefined('Minimize'), predefined('Maximize'), predefined('Fullscreen')]),
    ],
  };
}

export async function showErrorViewMenu(): Promise<void> {
  try {
    await nativeMenus.setAppMenuTree(buildErrorViewMenuTree());
  } catch (error) {
    console.error('Failed to set the error view menu:', error);
  }
}

/** What the Queues submenu shows: a change of it calls for a new menu bar. */
export function queueMenuKey(queues: readonly Pick<Queue, 'id' | 'name'>[]): string {
  return JSON.stringify(queues.map((q) => [q.id, q.name]));
}
