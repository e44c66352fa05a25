import { ext } from "../shared/ext";
import { loadSettings } from "../shared/settings";
import { batchAddresses, batchRequest, collectLinksInPage } from "./links";
import { downloadInBrowser, programOffNotice } from "./menu-fallback";
import { cookiesFor, cookiesForTab, cookieStoreOf } from "./page-cookies";
import { compact, ProgramClient } from "./program-client";
import type { MediaDownloadRequest } from "../shared/protocol";

// The detected stream a tab's player source belongs to, when there is one.
export type StreamLookup = (tabId: number, url: string) => Promise<MediaDownloadRequest | undefined>;

const httpPatterns = ["http://*/*", "https://*/*"];

export async function createMenus(): Promise<void> {
  await ext.contextMenus.removeAll();
  const t = (key: string) => ext.i18n.getMessage(key);
  ext.contextMenus.create({ id: "link", title: t("menuLink"), contexts: ["link"], targetUrlPatterns: httpPatterns });
  ext.contextMenus.create({ id: "all-links", title: t("menuAllLinks"), contexts: ["page", "selection"] });
  ext.contextMenus.create({
    id: "media",
    title: t("menuMedia"),
    contexts: ["video", "audio"],
    targetUrlPatterns: httpPatterns,
  });
}

async function readyClient(): Promise<ProgramClient | undefined> {
  const client = new ProgramClient((await loadSettings()).port);
  return (await client.status()) ? client : undefined;
}

async function showOne(url: string, info: chrome.contextMenus.OnClickData, tab?: chrome.tabs.Tab) {
  const client = await readyClient();
  const referrer = info.frameUrl ?? info.pageUrl ?? tab?.url;
  if (!client) {
    if (info.menuItemId === "link") await downloadInBrowser(url, referrer, tab);
    return;
  }
  const cookies = await cookiesForTab(url, tab?.id);
  await client.showDialog(compact({ url, referrer, cookies }));
}

// A player's source that is a stream the tab loaded goes over as the popup
// sends it: the master with the variant, so the program finds the separate
// audio the master names. Any other source opens the dialog on its address.
async function showMedia(url: string, info: chrome.contextMenus.OnClickData, tab: chrome.tabs.Tab | undefined, streams: StreamLookup) {
  const body = tab?.id === undefined ? undefined : await streams(tab.id, url);
  if (!body) return showOne(url, info, tab);
  const client = await readyClient();
  if (client) await client.mediaDownload(body);
}

async function showAll(info: chrome.contextMenus.OnClickData, tab?: chrome.tabs.Tab) {
  if (tab?.id === undefined) return;
  const results = await ext.scripting.executeScript({
    target: { tabId: tab.id, frameIds: [info.frameId ?? 0] },
    func: collectLinksInPage,
  });
  const urls = batchAddresses(results.flatMap((r) => (r.result as string[] | undefined) ?? []));
  const client = await readyClient();
  // A page's links are too many to leave to the browser one by one.
  if (!client) return programOffNotice("allLinksNeedProgram");
  const storeId = await cookieStoreOf(tab);
  const referrer = info.frameUrl ?? info.pageUrl ?? tab.url;
  await client.showBatchDialog(await batchRequest(urls, referrer, (url) => cookiesFor(url, storeId, tab.url)));
}

export function watchMenus(streams: StreamLookup = async () => undefined): void {
  ext.contextMenus.onClicked.addListener((info, tab) => {
    const work =
      info.menuItemId === "link" && info.linkUrl
        ? showOne(info.linkUrl, info, tab)
        : info.menuItemId === "media" && info.srcUrl && /^https?:/i.test(info.srcUrl)
          ? showMedia(info.srcUrl, info, tab, streams)
          : info.menuItemId === "all-links"
            ? showAll(info, tab)
            : Promise.resolve();
    work.catch((e: unknown) => console.warn("Velmora Downloader: hand-over failed", e));
  });
}
