import { ConfirmDialog } from '@/dialogs/ConfirmDialog';
import { MainLayout, Slot } from './MainLayout';
import { PageToaster } from './PageToaster';
import { useStartup } from './startup';

/** The page's root: the layout with every dialog mounted beside it, and the toaster. */
export function AppRoot() {
  const toasterTheme = useStartup();
  return (
    <>
      <MainLayout />
      <Slot name="drop-overlay" />
      <Slot name="new-download-dialog" />
      <Slot name="batch-import-dialog" />
      <Slot name="settings-dialog" />
      <Slot name="queue-manager-dialog" />
      <Slot name="about-dialog" />
      <ConfirmDialog />
      <Slot name="credential-prompt" />
      <Slot name="remove-downloads-dialog" />
      <PageToaster theme={toasterTheme} />
    </>
  );
}
