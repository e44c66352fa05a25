import { useMemo, useState, type KeyboardEvent, type MouseEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { clipboard } from '@/bridge/facilities';
import { ContextMenu, ContextMenuContent, ContextMenuItem, ContextMenuSeparator, ContextMenuTrigger } from '@/kit/ContextMenu';
import { useSettingsStore } from '@/stores/settingsStore';
import { useUiStore, type ConsoleLogEntry } from '@/stores/uiStore';
import { ConsoleEntryBlock } from './ConsoleEntryBlock';
import { ConsoleHeader } from './ConsoleHeader';
import { entryLine, levelCounts, levelKey, visibleEntries, type ConsoleFilter } from './consoleLines';
import {
  clickSelection,
  contextSelection,
  copySelectedTargets,
  NO_SELECTION,
  selectAllVisible,
  type ConsoleSelection,
} from './consoleSelection';
import { ConsoleStrip } from './ConsoleStrip';

// A failed clipboard write shows nothing.
function copyLines(entries: readonly ConsoleLogEntry[]): void {
  clipboard.writeText(entries.map(entryLine).join('\n')).catch(() => undefined);
}

const isMac = () => /mac/i.test(navigator.platform || '');

/** The engine's log and error events under the downloads pane. */
export function DeveloperConsole({ collapsed, onToggleCollapsed }: { collapsed: boolean; onToggleCollapsed: () => void }) {
  const { t } = useTranslation();
  const entries = useUiStore((s) => s.consoleLogs);
  const clear = useUiStore((s) => s.clearConsoleLogs);
  const [filter, setFilter] = useState<ConsoleFilter>('all');
  const [selection, setSelection] = useState<ConsoleSelection>(NO_SELECTION);
  const [menuEntry, setMenuEntry] = useState<ConsoleLogEntry | null>(null);
  const visible = useMemo(() => visibleEntries(entries, filter), [entries, filter]);
  const visibleIds = useMemo(() => visible.map((e) => e.id), [visible]);
  const { errors, warnings } = useMemo(() => levelCounts(entries), [entries]);
  const close = () => useSettingsStore.getState().setDevMode(false);

  if (collapsed)
    return <ConsoleStrip errors={errors} warnings={warnings} onExpand={onToggleCollapsed} onClose={close} />;

  const click = (id: string) => (event: MouseEvent) =>
    setSelection((current) =>
      clickSelection(visibleIds, current, id, { toggle: isMac() ? event.metaKey : event.ctrlKey, range: event.shiftKey }),
    );
  const keyDown = (event: KeyboardEvent) => {
    if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 'a') {
      event.preventDefault();
      setSelection(selectAllVisible(visibleIds));
    }
  };
  return (
    <section className="flex h-full flex-col bg-white dark:bg-dark-950" data-testid="developer-console">
      <ConsoleHeader
        errors={errors}
        warnings={warnings}
        filter={filter}
        onFilter={setFilter}
        onClear={clear}
        onCollapse={onToggleCollapsed}
        onClose={close}
      />
      <ContextMenu>
        <ContextMenuTrigger asChild>
          <div
            tabIndex={0}
            onKeyDown={keyDown}
            onContextMenuCapture={() => setMenuEntry(null)}
            data-testid="console-body"
            className="min-h-0 flex-1 overflow-y-auto p-2 font-mono text-xs outline-none focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-primary-700"
          >
            {visible.length === 0 ? (
              <p className="py-6 text-center italic text-muted-foreground">
                {filter === 'all' ? t('devConsole.empty') : t('devConsole.emptyFiltered', { level: t(levelKey(filter)) })}
              </p>
            ) : (
              visible.map((entry) => (
                <ConsoleEntryBlock
                  key={entry.id}
                  entry={entry}
                  selected={selection.selected.has(entry.id)}
                  onClick={click(entry.id)}
                  onContextMenu={() => {
                    setMenuEntry(entry);
                    setSelection((current) => contextSelection(current, entry.id));
                  }}
                />
              ))
            )}
          </div>
        </ContextMenuTrigger>
        {menuEntry && (
          <ContextMenuContent>
            <ContextMenuItem onSelect={() => copyLines([menuEntry])}>{t('devConsole.copyMessage')}</ContextMenuItem>
            <ContextMenuItem onSelect={() => copyLines(copySelectedTargets(visible, selection.selected, menuEntry))}>
              {t('devConsole.copySelected')}
            </ContextMenuItem>
            <ContextMenuSeparator />
            <ContextMenuItem onSelect={() => copyLines(visible)}>{t('devConsole.copyAll')}</ContextMenuItem>
          </ContextMenuContent>
        )}
      </ContextMenu>
    </section>
  );
}
