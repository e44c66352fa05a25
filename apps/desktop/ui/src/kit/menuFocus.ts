/**
 * A menu hands the focus back to what opened it once it has faded out. When
 * its item opened a dialog, the focus already stands in that dialog, perhaps
 * in a time picker opened meanwhile: taken back to the sidebar, it closed
 * the picker and left the keys behind the dialog (seen on a busy machine,
 * where the fade-out ends late). So a menu gives the focus back only when
 * nothing else holds it.
 */
export function leaveFocusHeldElsewhere(event: Event): void {
  const held = document.activeElement;
  if (held !== null && held !== document.body && held.isConnected) event.preventDefault();
}
