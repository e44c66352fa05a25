import { ext } from "../shared/ext";
import { t } from "../shared/i18n";
import { countText, fitBatch, leftOutText, linkTooLong, mediaTooLong, tooLongText } from "../shared/refusals";
import { loadSettings } from "../shared/settings";
import { batchAddresses, batchRequest, collectLinksInPage, pageOnlyLinks } from "./links";
import { downloadInBrowser, programOffNotice } from "./menu-fallback";
import { answered, failureText, tell, tellRefused } from "./notices";
import { cookiesFor, cookiesForTab, cookieStoreOf } from "./page-cookies";
import { compact, ProgramClient, type StatusCheck } from "./program-client";
import type { MediaDownloadRequest } from "../shared/protocol";

// The detected stream a tab's player source belongs to, when there is one.
export type StreamLookup = (tabId: number, url: string) => Promise<MediaDownloadRequest | undefined>;

const httpPatterns = ["http://*/*", "https://*/*"];

export async function createMenus(): Promise<void> {
  await ext.contextMenus.removeAll();
  ext.contextMenus.create({ id: "link", title: t("menuLink"), contexts: ["link"], targetUrlPatterns: httpPatterns });
  ext.contextMenus.create({ id: "all-links", title: t("menuAllLinks"), contexts: ["page", "selection"] });
  ext.contextMenus.create({
    id: "media",
    title: t("menuMedia"),
    contexts: ["video", "audio"],
    targetUrlPatterns: httpPatterns,
  });
}

// The program when it answers and lets this browser in; else why not.
async function reach(): Promise<{ client?: ProgramClient; away: StatusCheck }> {
  const client = new ProgramClient((await loadSettings()).port);
  const { status, ...away } = await client.check();
  return status ? { client, away } : { away };
}

async function showOne(url: string, info: chrome.contextMenus.OnClickData, tab?: chrome.tabs.Tab) {
  const { client, away } = await reach();
  const referrer = info.frameUrl ?? info.pageUrl ?? tab?.url;
  if (!client) {
    if (info.menuItemId === "link") await downloadInBrowser(url, referrer, tab, away);
    else if (away.refusal !== undefined) await tellRefused(away.refusal);
    return;
  }
  const cookies = await cookiesForTab(url, tab?.id);
  const request = compact({ url, referrer, cookies });
  const long = linkTooLong(request);
  if (long) return tell(t("refusedLink"), tooLongText(long));
  await answered("refusedLink", client.showDialog(request));
}

// A player's source that is a stream the tab loaded goes over as the popup
// sends it: the master with the variant, so the program finds the separate
// audio the master names. Any other source opens the dialog on its address.
async function showMedia(url: string, info: chrome.contextMenus.OnClickData, tab: chrome.tabs.Tab | undefined, streams: StreamLookup) {
  const body = tab?.id === undefined ? undefined : await streams(tab.id, url);
  if (!body) return showOne(url, info, tab);
  const { client, away } = await reach();
  if (!client) return away.refusal !== undefined ? tellRefused(away.refusal) : undefined;
  const long = mediaTooLong(body);
  if (long) return tell(t("refusedStream"), tooLongText(long));
  await answered("refusedStream", client.mediaDownload(body));
}

// The page's links the program can take go as one batch; the others are
// left out and counted, so one link it cannot take never sinks the rest.
async function showAll(info: chrome.contextMenus.OnClickData, tab?: chrome.tabs.Tab) {
  if (tab?.id === undefined) return;
  const results = await ext.scripting.executeScript({
    target: { tabId: tab.id, frameIds: [info.frameId ?? 0] },
    func: collectLinksInPage,
  });
  const found = results.flatMap((r) => (r.result as string[] | undefined) ?? []);
  const urls = batchAddresses(found);
  const pageOnly = pageOnlyLinks(found);
  const all = urls.length + pageOnly;
  const { client, away } = await reach();
  if (!client) {
    if (away.refusal !== undefined) return tellRefused(away.refusal);
    // A page's links are too many to leave to the browser one by one.
    return programOffNotice(away, away.silent ? "allLinksNoAnswer" : "allLinksNeedProgram");
  }
  if (all === 0) return tell(t("refusedLinks"), t("noLinksFound"));
  const storeId = await cookieStoreOf(tab);
  const referrer = info.frameUrl ?? info.pageUrl ?? tab.url;
  const fitted = fitBatch(await batchRequest(urls, referrer, (url) => cookiesFor(url, storeId, tab.url)), pageOnly);
  if (fitted.refused) return tell(t("refusedLinks"), tooLongText(fitted.refused));
  const sent = fitted.request.urls.length;
  if (sent === 0) return tell(t("refusedLinks"), leftOutText(fitted));
  if (!(await answered("refusedLinks", client.showBatchDialog(fitted.request)))) return;
  if (sent < all) await tell(t("linksSent", [countText(sent), countText(all)]), leftOutText(fitted));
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
    // Whatever went wrong is told where the user clicked.
    work.catch((e: unknown) => {
      console.warn("Velmora Downloader: hand-over failed", e);
      void tell(t(info.menuItemId === "all-links" ? "refusedLinks" : info.menuItemId === "media" ? "refusedStream" : "refusedLink"), failureText(e));
    });
  });
}
