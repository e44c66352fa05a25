const INTERACTIVE = 'button, a, input, textarea, select, [role="menuitem"], [role="checkbox"], [role="menu"], [role="slider"]';

/**
 * Whether a click counts as a click on the row: it happened inside the row's
 * own element (menus drawn elsewhere bubble through React but are not inside)
 * and not on one of its controls.
 */
export function isRowClick(row: HTMLElement, target: EventTarget | null): boolean {
  if (!(target instanceof Element) || !row.contains(target)) return false;
  const control = target.closest(INTERACTIVE);
  return !(control && control !== row && row.contains(control));
}
