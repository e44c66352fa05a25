import type { ReactNode } from 'react';

// The page context menu and the row drag layer wrap the root; until the
// downloads pane and the sidebar fill them they pass their children through.
export function PageContextMenuProvider({ children }: { children: ReactNode }) {
  return <>{children}</>;
}

export function DownloadDragLayer({ children }: { children: ReactNode }) {
  return <>{children}</>;
}
