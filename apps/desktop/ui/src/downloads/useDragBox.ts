import { useCallback, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type RefObject } from 'react';
import { useDownloadsStore } from '@/stores/downloadsStore';
import { autoScrollStep, bandRows, boxBetween, DRAG_THRESHOLD, type MeasuredRow } from './dragBand';

/** Presses here never start a box: rows, controls, menus and anything floating. */
const NOT_EMPTY_SPACE =
  '[data-download-item], button, a, input, textarea, select, [role="checkbox"], [role="menuitem"], [role="menu"], ' +
  '[role="dialog"], [role="alertdialog"], [role="listbox"], [data-radix-popper-content-wrapper]';

interface DragState {
  base: string[];
  startX: number;
  startY: number;
  pointerId: number;
  additive: boolean;
  moved: boolean;
  lastX: number;
  lastY: number;
}

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface DragBoxInputs {
  listRef: RefObject<HTMLDivElement | null>;
  /** The measured rows and the content height, read at each step. */
  measure: () => { rows: readonly MeasuredRow[]; total: number };
  ids: () => readonly string[];
}

/** The rubber band: a pointer-capture state machine over the list's empty space. */
export function useDragBox({ listRef, measure, ids }: DragBoxInputs) {
  const [box, setBox] = useState<Box | null>(null);
  const drag = useRef<DragState | null>(null);
  const frame = useRef<number | null>(null);

  const moveStep = useCallback(() => {
    const state = drag.current;
    const list = listRef.current;
    if (!state || !list) return false;
    const rect = list.getBoundingClientRect();
    const x = state.lastX - rect.left + list.scrollLeft;
    const y = state.lastY - rect.top + list.scrollTop;
    if (!state.moved && Math.abs(x - state.startX) < DRAG_THRESHOLD && Math.abs(y - state.startY) < DRAG_THRESHOLD)
      return false;
    state.moved = true;
    setBox(boxBetween(state.startX, state.startY, x, y));
    const { rows, total } = measure();
    const band = bandRows(rows, state.startY, y, total);
    const shown = ids();
    const picked = new Set(state.base);
    const next = [...state.base];
    if (band) {
      for (let i = band[0]; i <= band[1] && i < shown.length; i += 1) {
        if (!picked.has(shown[i])) next.push(shown[i]);
      }
    }
    useDownloadsStore.getState().setSelected(next);
    return true;
  }, [listRef, measure, ids]);

  const stopLoop = useCallback(() => {
    if (frame.current !== null) cancelAnimationFrame(frame.current);
    frame.current = null;
  }, []);

  const loop = useCallback(() => {
    const state = drag.current;
    const list = listRef.current;
    if (!state || !list) return;
    const rect = list.getBoundingClientRect();
    const step = autoScrollStep(state.lastY, rect.top, rect.bottom);
    if (step !== 0) {
      const max = Math.max(0, list.scrollHeight - list.clientHeight);
      const next = Math.min(max, Math.max(0, list.scrollTop + step));
      if (next !== list.scrollTop) {
        list.scrollTop = next;
        moveStep();
      }
    }
    frame.current = requestAnimationFrame(loop);
  }, [listRef, moveStep]);

  const end = useCallback(
    (pointerId: number) => {
      stopLoop();
      drag.current = null;
      setBox(null);
      try {
        listRef.current?.releasePointerCapture(pointerId);
      } catch {
        // The pointer may already be gone.
      }
    },
    [listRef, stopLoop],
  );

  useEffect(() => stopLoop, [stopLoop]);

  const onPointerDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    const list = listRef.current;
    if (event.button !== 0 || !list) return;
    const target = event.target as Element;
    if (!list.contains(target) || target.closest(NOT_EMPTY_SPACE)) return;
    const rect = list.getBoundingClientRect();
    drag.current = {
      base: event.shiftKey ? [...useDownloadsStore.getState().selectedIds] : [],
      startX: event.clientX - rect.left + list.scrollLeft,
      startY: event.clientY - rect.top + list.scrollTop,
      pointerId: event.pointerId,
      additive: event.shiftKey,
      moved: false,
      lastX: event.clientX,
      lastY: event.clientY,
    };
    try {
      list.setPointerCapture(event.pointerId);
    } catch {
      // Capture is a convenience; the box works without it while over the list.
    }
    stopLoop();
    frame.current = requestAnimationFrame(loop);
  };

  const onPointerMove = (event: ReactPointerEvent<HTMLDivElement>) => {
    const state = drag.current;
    if (!state || state.pointerId !== event.pointerId) return;
    state.lastX = event.clientX;
    state.lastY = event.clientY;
    if (moveStep()) event.preventDefault();
  };

  const onPointerUp = (event: ReactPointerEvent<HTMLDivElement>) => {
    const state = drag.current;
    if (!state || state.pointerId !== event.pointerId) return;
    end(event.pointerId);
    if (!state.moved && !state.additive) useDownloadsStore.getState().clearSelection();
  };

  const onPointerCancel = (event: ReactPointerEvent<HTMLDivElement>) => {
    const state = drag.current;
    if (!state || state.pointerId !== event.pointerId) return;
    end(event.pointerId);
  };

  return { box, handlers: { onPointerDown, onPointerMove, onPointerUp, onPointerCancel } };
}
