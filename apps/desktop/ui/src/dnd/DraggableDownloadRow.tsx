import { useDraggable } from '@dnd-kit/core';
import type { HTMLAttributes, ReactNode } from 'react';
import { cn } from '@/kit/cn';
import type { Download } from '@/types';
import type { DraggedDownload } from './DownloadDragLayer';

export interface DraggableDownloadRowProps extends HTMLAttributes<HTMLDivElement> {
  download: Download;
  children: ReactNode;
}

/**
 * Wraps one row of the download list as a drag source. Only the pointer
 * listeners are taken from the drag library: the row keeps its own role and
 * focus order, and a movement under 15 px stays a click.
 */
export function DraggableDownloadRow({ download, children, className, style, ...rest }: DraggableDownloadRowProps) {
  const data: DraggedDownload = { type: 'download', id: download.id, data: download };
  const { setNodeRef, listeners, isDragging } = useDraggable({ id: `download-${download.id}`, data });
  return (
    <div
      ref={setNodeRef}
      data-drag-source={download.id}
      data-dragging={isDragging ? '' : undefined}
      className={cn('cursor-grab', isDragging && 'opacity-50', className)}
      style={style}
      {...listeners}
      {...rest}
    >
      {children}
    </div>
  );
}
