import { useDroppable } from '@dnd-kit/core';
import type { ReactNode } from 'react';
import { cn } from '@/kit/cn';

export type DropTargetType = 'queue' | 'category';

export interface DropTargetData {
  type: DropTargetType;
  id: string;
}

/** A queue or category row that dragged downloads can be dropped on. */
export function SidebarDropTarget({ id, type, children }: { id: string; type: DropTargetType; children: ReactNode }) {
  const data: DropTargetData = { type, id };
  const { setNodeRef, isOver } = useDroppable({ id: `${type}-${id}`, data });
  return (
    <div
      ref={setNodeRef}
      data-drop-target={`${type}-${id}`}
      data-over={isOver ? '' : undefined}
      className={cn('rounded-md transition-colors duration-150', isOver && 'bg-accent/50 ring-2 ring-primary/50')}
    >
      {children}
    </div>
  );
}
