import { PageProviders } from '@/app/PageProviders';
import { PageToaster } from '@/app/PageToaster';
import { useStartSettings } from '@/app/startSettings';
import { DownloadDragLayer } from '@/dnd/DownloadDragLayer';
import { DraggableDownloadRow } from '@/dnd/DraggableDownloadRow';
import { DropOverlay } from '@/dnd/DropOverlay';
import { intakeDroppedUrls } from '@/intake/routes';
import { cn } from '@/kit/cn';
import { QueueManagerDialog } from '@/queues/QueueManagerDialog';
import { Sidebar } from '@/sidebar/Sidebar';
import { useDownloadsStore } from '@/stores/downloadsStore';
import { useUiStore } from '@/stores/uiStore';

// A test-only stand-in for the downloads pane: plain rows that can be
// selected and dragged, beside the real sidebar, with a sidebar toggle.
function HarnessRows() {
  const downloads = useDownloadsStore((s) => s.downloads);
  const selected = useDownloadsStore((s) => s.selectedIds);
  const toggle = useDownloadsStore((s) => s.toggleSelected);
  return (
    <div className="flex flex-col gap-1 p-4">
      {[...downloads.values()].map((d) => (
        <DraggableDownloadRow key={d.id} download={d}>
          <div
            role="row"
            aria-selected={selected.has(d.id)}
            data-row={d.id}
            onClick={() => toggle(d.id)}
            className={cn('flex justify-between rounded-md border border-border px-3 py-2 text-sm', selected.has(d.id) && 'bg-primary-100 dark:bg-primary-900/40')}
          >
            <span>{d.filename}</span>
            <span className="text-xs text-muted-foreground">
              {d.queue_id.slice(0, 8)} · {(d.category_id ?? 'none').slice(0, 8)}
            </span>
          </div>
        </DraggableDownloadRow>
      ))}
    </div>
  );
}

export function SidebarHarness() {
  useStartSettings();
  const mini = useUiStore((s) => s.sidebarCollapsed);
  const toggleSidebar = useUiStore((s) => s.toggleSidebar);
  return (
    <PageProviders>
      <DownloadDragLayer>
        <div className="flex h-screen w-screen overflow-hidden">
          <Sidebar mini={mini} />
          <main className="min-w-0 flex-1 overflow-y-auto">
            <button type="button" data-toggle-sidebar="" className="m-4 rounded-md border border-border px-3 py-1 text-sm" onClick={toggleSidebar}>
              ⇆
            </button>
            <HarnessRows />
          </main>
        </div>
        <DropOverlay onDrop={intakeDroppedUrls} />
        <QueueManagerDialog />
      </DownloadDragLayer>
      <PageToaster />
    </PageProviders>
  );
}
