import {
  DndContext,
  DragOverlay,
  PointerSensor,
  useSensor,
  useSensors,
  type DragEndEvent,
  type DragStartEvent,
  type Modifier,
} from '@dnd-kit/core';
import { useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from 'react-i18next';
import { RowWrapperContext } from '@/downloads/RowWrapper';
import { useDownloadsStore } from '@/stores/downloadsStore';
import { useUiStore } from '@/stores/uiStore';
import type { Download } from '@/types';
import { pillOverlap } from './collision';
import { DraggableDownloadRow } from './DraggableDownloadRow';
import { draggedIds, dropOnCategory, dropOnQueue } from './dropActions';

export interface DraggedDownload {
  type: 'download';
  id: string;
  data: Download;
}

function isDraggedDownload(data: unknown): data is DraggedDownload {
  return !!data && typeof data === 'object' && (data as { type?: unknown }).type === 'download';
}

// The pill starts where the row was grabbed; this keeps it just after the
// pointer, centred on it vertically. It modifies the whole drag, not only the
// drawn pill, so that the rectangle measured against the targets is the one
// the user sees.
const besidePointer: Modifier = ({ activatorEvent, draggingNodeRect, transform }) => {
  if (!draggingNodeRect || !activatorEvent || !('clientX' in activatorEvent)) return transform;
  const pointer = activatorEvent as PointerEvent;
  return {
    ...transform,
    x: transform.x + pointer.clientX - draggingNodeRect.left + 8,
    y: transform.y + pointer.clientY - draggingNodeRect.top - draggingNodeRect.height / 2,
  };
};

export function DragPill({ item }: { item: DraggedDownload }) {
  const { t } = useTranslation();
  const selectedIds = useDownloadsStore((s) => s.selectedIds);
  const selected = selectedIds.has(item.id);
  const count = selected ? selectedIds.size : 1;
  const text = selected && selectedIds.size > 1 ? t('dnd.items') : item.data?.filename || t('dnd.download');
  return (
    <div
      data-drag-pill=""
      className="inline-flex max-w-64 cursor-grabbing items-center gap-2 rounded-full bg-primary-600 px-3 py-1.5 text-sm font-medium text-white shadow-lg"
    >
      <span className="flex h-5 min-w-5 items-center justify-center rounded-full bg-white/25 px-1 text-xs tabular-nums">{count}</span>
      <span dir="auto" className="truncate">
        {text}
      </span>
    </div>
  );
}

/** The row drag: rows dragged onto a queue or a category of the sidebar. */
export function DownloadDragLayer({ children }: { children: ReactNode }) {
  const [active, setActive] = useState<DraggedDownload | null>(null);
  const sensors = useSensors(useSensor(PointerSensor, { activationConstraint: { distance: 15 } }));
  const setIsDragging = useUiStore((s) => s.setIsDragging);

  const onDragStart = ({ active: start }: DragStartEvent) => {
    setIsDragging(true);
    const data = start.data.current;
    setActive(isDraggedDownload(data) ? data : null);
  };
  const finish = () => {
    setIsDragging(false);
    setActive(null);
  };
  const onDragEnd = ({ active: dragged, over }: DragEndEvent) => {
    finish();
    const item = dragged.data.current;
    const target = over?.data.current as { type?: unknown; id?: unknown } | undefined;
    if (!isDraggedDownload(item) || !target || typeof target.id !== 'string') return;
    const ids = draggedIds(item.id, useDownloadsStore.getState().selectedIds);
    if (target.type === 'queue') void dropOnQueue(ids, target.id);
    else if (target.type === 'category') void dropOnCategory(ids, target.id);
  };

  return (
    <DndContext sensors={sensors} collisionDetection={pillOverlap} modifiers={[besidePointer]} onDragStart={onDragStart} onDragEnd={onDragEnd} onDragCancel={finish}>
      {/* Every row of the downloads list becomes a drag source through the list's wrapper hook. */}
      <RowWrapperContext.Provider value={DraggableDownloadRow}>{children}</RowWrapperContext.Provider>
      {createPortal(
        <DragOverlay zIndex={1000}>
          {active ? <DragPill item={active} /> : null}
        </DragOverlay>,
        document.body,
      )}
    </DndContext>
  );
}
