import { createContext, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from 'react-i18next';
import { Icon, type IconName } from '@/icons/Icon';
import { cn } from '@/kit/cn';
import { intakeClipboardLinks } from '@/intake/routes';
import { useUiStore } from '@/stores/uiStore';
import { contextMenuPosition } from './contextMenuPosition';

export interface ContextMenuItem {
  label?: string;
  icon?: IconName;
  shortcut?: string;
  onClick?: () => void;
  disabled?: boolean;
  separator?: boolean;
}

interface ContextMenuApi {
  show(x: number, y: number, items: ContextMenuItem[]): void;
  hide(): void;
}

const ContextMenuContext = createContext<ContextMenuApi | null>(null);

export function useContextMenu(): ContextMenuApi {
  const api = useContext(ContextMenuContext);
  if (!api) throw new Error('useContextMenu must be used within ContextMenuProvider');
  return api;
}

/** The pane's entries; their labels are dictionary keys, the shortcut texts only labels. */
export const PANE_MENU_ENTRIES: ContextMenuItem[] = [
  { label: 'welcome.addDownload', icon: 'plus', shortcut: '⌘N', onClick: () => useUiStore.getState().setShowNewDownloadDialog(true) },
  { label: 'contextMenu.batchImport', icon: 'upload', shortcut: '⌘I', onClick: () => useUiStore.getState().setShowBatchImportDialog(true) },
  { label: 'contextMenu.pasteLinks', icon: 'clipboard-copy', shortcut: '⌘V', onClick: () => void intakeClipboardLinks() },
  { separator: true },
  { label: 'contextMenu.newQueue', icon: 'folder', onClick: () => useUiStore.getState().setShowQueueManagerDialog(true) },
  { separator: true },
  { label: 'settings.title', icon: 'cog', shortcut: '⌘,', onClick: () => useUiStore.getState().setShowSettingsDialog(true) },
];

const KIT_PARTS = '[data-state], [role="listitem"], li, [data-radix-collection-item]';
const CONTROLS = 'button, a, input, textarea, [role="button"], [role="menuitem"], [role="listbox"]';

/** Whether the pane's own menu opens for a right-click on `target` inside `area`. */
export function judgeContextTarget(area: Element, target: EventTarget | null): 'open' | 'leave' {
  if (!(target instanceof Element) || !area.contains(target)) return 'leave';
  const inside = (selector: string) => {
    const found = target.closest(selector);
    return found !== null && area.contains(found);
  };
  if (inside(KIT_PARTS)) return 'leave';
  if (inside('[data-download-item]')) return 'leave';
  if (inside(CONTROLS)) return 'leave';
  return 'open';
}

function FloatingMenu({ x, y, items, onClose }: { x: number; y: number; items: ContextMenuItem[]; onClose: () => void }) {
  const { t } = useTranslation();
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const onPress = (event: MouseEvent) => {
      if (!ref.current?.contains(event.target as Node)) onClose();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
    };
    // Capture phase throughout: the list stops the keys it handles (Escape among them).
    document.addEventListener('mousedown', onPress, true);
    document.addEventListener('scroll', onClose, true);
    document.addEventListener('keydown', onKey, true);
    return () => {
      document.removeEventListener('mousedown', onPress, true);
      document.removeEventListener('scroll', onClose, true);
      document.removeEventListener('keydown', onKey, true);
    };
  }, [onClose]);
  const position = contextMenuPosition(x, y, items.length, window.innerWidth, window.innerHeight);
  return createPortal(
    <div
      ref={ref}
      role="menu"
      data-page-context-menu=""
      className="fixed z-[100] min-w-[180px] rounded-md border bg-popover py-1 text-popover-foreground shadow-md animate-in fade-in-0 zoom-in-95 duration-100"
      style={{ left: position.x, top: position.y }}
    >
      {items.map((item, i) =>
        item.separator ? (
          <div key={i} className="my-1 h-px bg-border" role="separator" />
        ) : (
          <button
            key={i}
            type="button"
            role="menuitem"
            disabled={item.disabled}
            onClick={() => {
              if (item.disabled || !item.onClick) return;
              item.onClick();
              onClose();
            }}
            className={cn(
              'flex w-full items-center gap-2 px-3 py-1.5 text-start text-sm hover:bg-accent hover:text-accent-foreground',
              item.disabled && 'cursor-not-allowed opacity-50',
            )}
          >
            <span className="flex size-4 items-center justify-center">{item.icon && <Icon name={item.icon} className="size-4" />}</span>
            <span className="flex-1 whitespace-nowrap">{item.label ? t(item.label) : ''}</span>
            {item.shortcut && (
              <span dir="ltr" className="ms-4 text-xs text-muted-foreground">
                {item.shortcut}
              </span>
            )}
          </button>
        ),
      )}
    </div>,
    document.body,
  );
}

/** Holds the one open page menu; wraps the page so the pane can open it. */
export function ContextMenuProvider({ children }: { children: ReactNode }) {
  const [menu, setMenu] = useState<{ x: number; y: number; items: ContextMenuItem[] } | null>(null);
  const api = useMemo<ContextMenuApi>(
    () => ({ show: (x, y, items) => setMenu({ x, y, items }), hide: () => setMenu(null) }),
    [],
  );
  return (
    <ContextMenuContext.Provider value={api}>
      {children}
      {menu && <FloatingMenu {...menu} onClose={api.hide} />}
    </ContextMenuContext.Provider>
  );
}
