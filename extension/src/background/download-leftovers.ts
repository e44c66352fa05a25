import { ext } from "../shared/ext";

// Erasing a download takes it out of the browser's download list. Firefox's
// list (about:downloads, the Library) also shows downloads kept in the
// browsing history, where a cancelled one stays as "Canceled" with a retry
// button: its address goes from the history too. Only the Firefox build
// asks for the history permission; Chromium's erase leaves nothing.
export async function eraseFromBrowserLists(id: number): Promise<void> {
  let url: string | undefined;
  try {
    url = (await ext.downloads.search({ id }))[0]?.url;
  } catch {
    url = undefined;
  }
  try {
    await ext.downloads.erase({ id });
  } catch {
    // gone already
  }
  const history = (ext as { history?: typeof chrome.history }).history;
  if (!url || !history) return;
  try {
    await history.deleteUrl({ url });
  } catch {
    // the address was never in the history (a private window)
  }
}
