import type { ReactNode } from 'react';

// The page context menu wraps the root; until the downloads pane fills it
// it passes its children through.
export function PageContextMenuProvider({ children }: { children: ReactNode }) {
  return <>{children}</>;
}

export { DownloadDragLayer } from '@/dnd/DownloadDragLayer';
