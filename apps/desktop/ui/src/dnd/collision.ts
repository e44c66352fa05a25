import type { CollisionDetection } from '@dnd-kit/core';

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** Intersection over union of two rectangles, rounded to 4 decimals; 0 without overlap. */
export function intersectionOverUnion(a: Box, b: Box): number {
  const width = Math.min(a.left + a.width, b.left + b.width) - Math.max(a.left, b.left);
  const height = Math.min(a.top + a.height, b.top + b.height) - Math.max(a.top, b.top);
  if (width <= 0 || height <= 0) return 0;
  const overlap = width * height;
  const union = a.width * a.height + b.width * b.height - overlap;
  return union > 0 ? Number((overlap / union).toFixed(4)) : 0;
}

/**
 * Ranks targets by how much of the pill they cover. The sort is stable and
 * the targets come in registration order, so a tie goes to the earlier one.
 */
export function rankTargets<T>(pill: Box, targets: ReadonlyArray<{ id: T; rect: Box | null | undefined }>): Array<{ id: T; value: number }> {
  return targets
    .map(({ id, rect }) => ({ id, value: rect ? intersectionOverUnion(pill, rect) : 0 }))
    .filter((hit) => hit.value > 0)
    .sort((x, y) => y.value - x.value);
}

export const pillOverlap: CollisionDetection = ({ collisionRect, droppableContainers, droppableRects }) =>
  rankTargets(
    collisionRect,
    droppableContainers.map((container) => ({ id: container.id, rect: droppableRects.get(container.id) })),
  ).map(({ id, value }) => ({ id, data: { droppableContainer: droppableContainers.find((c) => c.id === id), value } }));
