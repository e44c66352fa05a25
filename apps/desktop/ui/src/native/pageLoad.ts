/** What the native set-up remembers for as long as the page stays loaded; a reload starts afresh. */
export const pageLoad = {
  traySetUp: false,
  trayExists: false,
  rebuildListenersRegistered: false,
};
