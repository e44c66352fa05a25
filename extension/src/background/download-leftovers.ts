import { ext } from "../shared/ext";

// A visit of the address this much before the download began is another
// one's: the download's own visit is written as it starts.
const ownVisitSlackMs = 2000;

// Erasing a download takes it out of the browser's download list. Firefox's
// list (about:downloads, the Library) also shows downloads kept in the
// browsing history, where a cancelled one stays as "Canceled" with a retry
// button: its address goes from the history too, but only when the history
// holds nothing else of it. Deleting an address deletes all its visits, so
// an address the browser downloaded or visited before keeps its history
// (and that earlier download its row). Only the Firefox build asks for the
// history permission; Chromium's erase leaves nothing.
export async function eraseFromBrowserLists(id: number): Promise<void> {
  let item: { url?: string; startTime?: string } | undefined;
  try {
    item = (await ext.downloads.search({ id }))[0];
  } catch {
    item = undefined;
  }
  try {
    await ext.downloads.erase({ id });
  } catch {
    // gone already
  }
  await eraseFromHistory(item ?? {});
}

// A handed-over download the browser no longer lists (it did not keep the
// held download across its exit) keeps its history row, which Firefox's
// about:downloads shows as "Canceled" with a retry button. The extension's own record of the hand-over (its address and
// start) finds that row; the same rule keeps an earlier download's.
export async function eraseFromHistory(item: { url?: string; startTime?: string }): Promise<void> {
  const history = (ext as { history?: typeof chrome.history }).history;
  const url = item.url;
  if (!url || !history) return;
  if (await knownBefore(history, url, item.startTime)) return;
  try {
    await history.deleteUrl({ url });
  } catch {
    // the address was never in the history (a private window)
  }
}

async function knownBefore(history: typeof chrome.history, url: string, startTime: string | undefined): Promise<boolean> {
  try {
    if ((await ext.downloads.search({ url })).length > 0) return true; // another download of it
    const started = startTime ? Date.parse(startTime) : Number.NaN;
    if (Number.isNaN(started)) return true; // cannot tell its visit from others
    const visits = await history.getVisits({ url });
    return visits.some((visit) => (visit.visitTime ?? started) < started - ownVisitSlackMs);
  } catch {
    return true;
  }
}
