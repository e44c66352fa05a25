import { useEffect, useRef, useState, type ReactNode } from 'react';
import { Group, Panel, Separator, type PanelImperativeHandle } from 'react-resizable-panels';
import { isDesktopShell } from '@/bridge/client';
import { HeaderBar } from '@/header/HeaderBar';
import { DRAG_REGION_ATTRIBUTE } from '@/bridge/contract';
import { DownloadsPane } from '@/downloads/DownloadsPane';
import { useSettingsStore } from '@/stores/settingsStore';
import { useUiStore } from '@/stores/uiStore';

export const PRODUCT_NAME = 'Velmora Downloader';

/** Inside the shell on a Mac (platform text, else the user agent). */
export function isMacShell(): boolean {
  if (!isDesktopShell()) return false;
  const platform = navigator.platform || navigator.userAgent || '';
  return platform.toLowerCase().includes('mac');
}

/** Where a view of a later part of the page goes. */
export function Slot({ name, className, children }: { name: string; className?: string; children?: ReactNode }) {
  return (
    <div data-slot={name} className={className}>
      {children}
    </div>
  );
}

/** The developer console's place; its own collapse control toggles the layout's flag. */
function DeveloperConsoleSlot(_props: { collapsed: boolean; onToggleCollapsed: () => void }) {
  return <Slot name="developer-console" className="h-full" />;
}

function ConsoleSplit({ pane }: { pane: ReactNode }) {
  const [collapsed, setCollapsed] = useState(false);
  const consolePanel = useRef<PanelImperativeHandle | null>(null);
  useEffect(() => {
    if (collapsed) consolePanel.current?.collapse();
    else if (consolePanel.current && consolePanel.current.getSize().asPercentage < 10) consolePanel.current.resize('30%');
  }, [collapsed]);
  return (
    <Group orientation="vertical" className="min-h-0 flex-1">
      <Panel id="downloads" defaultSize="70%" minSize="30%">
        {pane}
      </Panel>
      <Separator className="group relative flex h-1.5 cursor-row-resize items-center justify-center bg-dark-200 hover:bg-primary-600/40 dark:bg-dark-700">
        <span data-grip aria-hidden className="h-0.5 w-8 rounded-full bg-dark-400 group-hover:bg-primary-600" />
      </Separator>
      <Panel
        id="console"
        panelRef={consolePanel}
        defaultSize="30%"
        minSize="10%"
        maxSize="60%"
        // Only the console's own control collapses it; a drag stays within its bounds.
        collapsible={collapsed}
        collapsedSize="3%"
      >
        <DeveloperConsoleSlot collapsed={collapsed} onToggleCollapsed={() => setCollapsed((c) => !c)} />
      </Panel>
    </Group>
  );
}

/** The main window: sidebar, header, the downloads pane with its console, and the update banner. */
export function MainLayout() {
  const collapsed = useUiStore((s) => s.sidebarCollapsed);
  const devMode = useSettingsStore((s) => s.settings.dev_mode);
  const showDevConsole = useUiStore((s) => s.showDevConsole);
  const showConsole = devMode && showDevConsole;
  const mac = isMacShell();
  const pane = <DownloadsPane />;
  return (
    <div className="flex h-screen w-screen flex-col overflow-hidden">
      {mac && (
        <div
          {...{ [DRAG_REGION_ATTRIBUTE]: '' }}
          className="flex h-7 shrink-0 items-center justify-center text-xs font-bold"
        >
          {PRODUCT_NAME}
        </div>
      )}
      <div className="flex min-h-0 flex-1">
        <Slot name="sidebar" className={collapsed ? 'w-16 shrink-0' : 'w-56 shrink-0'} />
        <div className="flex min-w-0 flex-1 flex-col">
          <HeaderBar />
          {showConsole ? <ConsoleSplit pane={pane} /> : <div className="min-h-0 flex-1">{pane}</div>}
          <Slot name="update-banner" />
        </div>
      </div>
    </div>
  );
}
