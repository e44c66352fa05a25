import { useRef } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { useDownloadsStore } from '@/stores/downloadsStore';
import { useUiStore } from '@/stores/uiStore';
import type { Download } from '@/types';
import { RemoveDownloadsDialog } from './RemoveDownloadsDialog';

const NONE: Download[] = [];

/** The remove-many dialog bound to the selection and its flag; `onConfirm` carries the removal out. */
export function BulkRemoveDialog({ onConfirm }: { onConfirm: (deleteFiles: boolean) => void }) {
  const open = useUiStore((s) => s.showBulkDeleteDialog);
  // Closed, it follows nothing: every key press in the list changes the
  // selection, and every batch of progress its records.
  const selected = useDownloadsStore(
    useShallow((s) =>
      open ? [...s.selectedIds].map((id) => s.downloads.get(id)).filter((d): d is Download => d !== undefined) : NONE,
    ),
  );
  // What it last showed stays while it plays its way out.
  const shown = useRef(NONE);
  if (open) shown.current = selected;
  return (
    <RemoveDownloadsDialog
      open={open}
      onOpenChange={(next) => useUiStore.getState().setShowBulkDeleteDialog(next)}
      downloads={shown.current}
      onConfirm={onConfirm}
    />
  );
}
