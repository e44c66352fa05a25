import type { Queue } from '@/types';

export interface QueueEditorDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  /** Edit mode for a queue; create mode when null or absent. */
  editQueue?: Queue | null;
}

/** Creates, changes or deletes a queue. Placeholder until the sidebar lands. */
export function QueueEditorDialog(_props: QueueEditorDialogProps) {
  return null;
}
