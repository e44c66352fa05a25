import { useEffect, useRef, useState, type ReactNode } from 'react';
import { Group, Panel, Separator, type PanelImperativeHandle } from 'react-resizable-panels';
import { isDesktopShell } from '@/bridge/client';
import { DeveloperConsole } from '@/console/DeveloperConsole';
import { HeaderBar } from '@/header/HeaderBar';
import { DRAG_REGION_ATTRIBUTE } from '@/bridge/contract';
import { DownloadsPane } from '@/downloads/DownloadsPane';
import { Sidebar } from '@/sidebar/Sidebar';
import { useSettingsStore } from '@/stores/settingsStore';
import { useUiStore } from '@/stores/uiStore';
import { UpdateBanner } from '@/update/UpdateBanner';

export const PRODUCT_NAME = 'Velmora Downloader';

/** Inside the shell on a Mac (platform text, else the user agent). */
export function isMacShell(): boolean {
  if (!isDesktopShell()) return false;
  const platform = navigator.platform || navigator.userAgent || '';
  return platform.toLowerCase().includes('mac');
}

function ConsoleSplit({ pane }: { pane: ReactNode }) {
  const [collapsed, setCollapsed] = useState(false);
  const consolePanel = useRef<PanelImperativeHandle | null>(null);
  useEffect(() => {
    if (!collapsed) {
      if (consolePanel.current && consolePanel.current.getSize().asPercentage < 10) consolePanel.current.resize('30%');
      return undefined;
    }
    // The panel takes its new collapsible flag in an update of its own: a
    // collapse asked in this same pass found it not collapsible and did nothing.
    const frame = requestAnimationFrame(() => consolePanel.current?.collapse());
    return () => cancelAnimationFrame(frame);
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
        // The strip's own height: a share of the column cut its buttons in a small window.
        collapsedSize="2rem"
      >
        <DeveloperConsole collapsed={collapsed} onToggleCollapsed={() => setCollapsed((c) => !c)} />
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
        <Sidebar mini={collapsed} />
        <div className="flex min-w-0 flex-1 flex-col">
          <HeaderBar />
          {showConsole ? <ConsoleSplit pane={pane} /> : <div className="min-h-0 flex-1">{pane}</div>}
          <UpdateBanner />
        </div>
      </div>
    </div>
  );
}
