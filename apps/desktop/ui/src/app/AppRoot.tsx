import { BatchImportDialog } from '@/add/BatchImportDialog';
import { NewDownloadDialog } from '@/add/NewDownloadDialog';
import { CredentialPromptDialog } from '@/credentials/CredentialPromptDialog';
import { ConfirmDialog } from '@/dialogs/ConfirmDialog';
import { BulkRemoveDialog } from '@/downloads/BulkRemoveDialog';
import { ContextMenuProvider } from '@/downloads/PageContextMenu';
import { MainLayout, Slot } from './MainLayout';
import { PageToaster } from './PageToaster';
import { removeSelectedDownloads } from './removeSelected';
import { useStartup } from './startup';

/** The page's root: the layout with every dialog mounted beside it, and the toaster. */
export function AppRoot() {
  const toasterTheme = useStartup();
  return (
    <ContextMenuProvider>
      <MainLayout />
      <Slot name="drop-overlay" />
      <NewDownloadDialog />
      <BatchImportDialog />
      <Slot name="settings-dialog" />
      <Slot name="queue-manager-dialog" />
      <Slot name="about-dialog" />
      <ConfirmDialog />
      <CredentialPromptDialog />
      <BulkRemoveDialog onConfirm={(deleteFiles) => void removeSelectedDownloads(deleteFiles)} />
      <PageToaster theme={toasterTheme} />
    </ContextMenuProvider>
  );
}
