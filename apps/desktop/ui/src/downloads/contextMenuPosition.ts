export const MENU_WIDTH = 200;
export const MENU_ENTRY_HEIGHT = 36;
export const MENU_MARGIN = 10;

/** Keeps the assumed menu box 10 px inside the window. */
export function contextMenuPosition(
  x: number,
  y: number,
  entries: number,
  width: number,
  height: number,
): { x: number; y: number } {
  return {
    x: Math.max(MENU_MARGIN, Math.min(x, width - MENU_WIDTH - MENU_MARGIN)),
    y: Math.max(MENU_MARGIN, Math.min(y, height - entries * MENU_ENTRY_HEIGHT - MENU_MARGIN)),
  };
}
