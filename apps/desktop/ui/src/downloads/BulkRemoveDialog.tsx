import { useShallow } from 'zustand/react/shallow';
import { useDownloadsStore } from '@/stores/downloadsStore';
import { useUiStore } from '@/stores/uiStore';
import type { Download } from '@/types';
import { RemoveDownloadsDialog } from './RemoveDownloadsDialog';

/** The remove-many dialog bound to the selection and its flag; `onConfirm` carries the removal out. */
export function BulkRemoveDialog({ onConfirm }: { onConfirm: (deleteFiles: boolean) => void }) {
  const open = useUiStore((s) => s.showBulkDeleteDialog);
  const selected = useDownloadsStore(
    useShallow((s) =>
      [...s.selectedIds].map((id) => s.downloads.get(id)).filter((d): d is Download => d !== undefined),
    ),
  );
  return (
    <RemoveDownloadsDialog
      open={open}
      onOpenChange={(next) => useUiStore.getState().setShowBulkDeleteDialog(next)}
      downloads={selected}
      onConfirm={onConfirm}
    />
  );
}
