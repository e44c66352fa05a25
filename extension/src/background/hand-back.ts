import { ext } from "../shared/ext";
import { eraseFromBrowserLists } from "./download-leftovers";
import { startOwnDownload } from "./own-downloads";

type Item = chrome.downloads.DownloadItem & { cookieStoreId?: string };

export async function quietly(work: Promise<unknown> | undefined): Promise<void> {
  try {
    await work;
  } catch {
    // the download moved on (completed, cancelled, erased) meanwhile
  }
}

async function finished(id: number): Promise<boolean> {
  try {
    return (await ext.downloads.search({ id }))[0]?.state === "complete";
  } catch {
    return false;
  }
}

// Cancels a browser download and leaves no trace of it: no partial file, no
// entry in the browser's list. One that completed before the cancel took
// (a pause that never held: Chromium completes a paused download whose
// bytes were in) is the user's file: it stays, listed, and the answer is
// false. A cancelled one cannot complete any more, so the file removed is
// never a finished one.
export async function discard(id: number): Promise<boolean> {
  await quietly(ext.downloads.cancel(id));
  if (await finished(id)) return false;
  await quietly(ext.downloads.removeFile(id));
  await eraseFromBrowserLists(id);
  return true;
}

// Only Firefox reports a cookie store on its downloads, and only Firefox
// takes one (and a referrer, and private browsing) when starting a download;
// Chromium refuses options it does not know.
function sameContext(item: Item): Partial<chrome.downloads.DownloadOptions> & Record<string, unknown> {
  if (item.cookieStoreId === undefined) return {};
  const context: Record<string, unknown> = item.incognito ? { incognito: true } : { cookieStoreId: item.cookieStoreId };
  if (item.referrer) context.headers = [{ name: "Referer", value: item.referrer }];
  return context;
}

// Starts a held download again in the browser when the held one cannot go
// on (nothing kept to resume from, or the browser refused to resume it).
// The browser marks the new one as the extension's own, so it is never
// caught; the dead entry goes first so the name is free again. One that
// completed meanwhile needs no second copy.
export async function restartInBrowser(item: Item, filename: string | undefined): Promise<void> {
  if (!(await discard(item.id))) return;
  await startInBrowser(item, filename);
}

// Starts a download the browser no longer lists (it cancelled a held one
// when it closed) as the extension's own.
export async function startInBrowser(item: Item, filename: string | undefined): Promise<void> {
  await quietly(startOwnDownload({ url: item.url, ...(filename ? { filename } : {}), ...sameContext(item) }));
}
