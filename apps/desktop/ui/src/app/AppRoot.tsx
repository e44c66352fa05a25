import { AboutDialog } from '@/about/AboutDialog';
import { BatchImportDialog } from '@/add/BatchImportDialog';
import { NewDownloadDialog } from '@/add/NewDownloadDialog';
import { CredentialPromptDialog } from '@/credentials/CredentialPromptDialog';
import { ConfirmDialog } from '@/dialogs/ConfirmDialog';
import { BulkRemoveDialog } from '@/downloads/BulkRemoveDialog';
import { ContextMenuProvider } from '@/downloads/PageContextMenu';
import { DropOverlay } from '@/dnd/DropOverlay';
import { intakeDroppedUrls } from '@/intake/routes';
import { QueueManagerDialog } from '@/queues/QueueManagerDialog';
import { SettingsDialog } from '@/settings/SettingsDialog';
import { installToastFilter } from '@/settings/toastFilter';
import { installUpdateFlow } from '@/update';
import { MainLayout } from './MainLayout';
import { PageToaster } from './PageToaster';
import { removeSelectedDownloads } from './removeSelected';
import { useStartup } from './startup';

installToastFilter();
installUpdateFlow();

/** The page's root: the layout with every dialog mounted beside it, and the toaster. */
export function AppRoot() {
  const toasterTheme = useStartup();
  return (
    <ContextMenuProvider>
      <MainLayout />
      <DropOverlay onDrop={intakeDroppedUrls} />
      <NewDownloadDialog />
      <BatchImportDialog />
      <SettingsDialog />
      <QueueManagerDialog />
      <AboutDialog />
      <ConfirmDialog />
      <CredentialPromptDialog />
      <BulkRemoveDialog onConfirm={(deleteFiles) => void removeSelectedDownloads(deleteFiles)} />
      <PageToaster theme={toasterTheme} />
    </ContextMenuProvider>
  );
}
