import { createContext, useContext, type ComponentType, type ReactElement } from 'react';
import type { Download } from '@/types';

/**
 * The one place where something may be put around each row: the row drag
 * layer provides a wrapper here (its drag source), and the row never knows.
 * The wrapper must render its children; the row inside keeps its clicks.
 */
export type RowWrapperComponent = ComponentType<{ download: Download; children: ReactElement }>;

export const RowWrapperContext = createContext<RowWrapperComponent | null>(null);

export function RowShell({ download, children }: { download: Download; children: ReactElement }) {
  const Wrapper = useContext(RowWrapperContext);
  return Wrapper ? <Wrapper download={download}>{children}</Wrapper> : children;
}
