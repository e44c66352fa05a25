import type { Download } from '@/types';

export interface RemoveDownloadDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  download: Download;
  /** Receives whether the user also asked to delete the file from disk. */
  onConfirm: (deleteFile: boolean) => void;
}

/** Confirms the removal of one download. Placeholder until the downloads pane lands. */
export function RemoveDownloadDialog(_props: RemoveDownloadDialogProps) {
  return null;
}
