import { ext } from "../shared/ext";
import { cookieHeader, topLevelSite, type CookieRecord } from "./cookies";

// The cookie store a tab uses: Firefox names it on the tab (containers,
// private windows); Chromium lists the tabs of each store.
export async function cookieStoreOf(tab: chrome.tabs.Tab | undefined): Promise<string | undefined> {
  if (!tab) return undefined;
  const named = (tab as { cookieStoreId?: string }).cookieStoreId;
  if (named) return named;
  try {
    const stores = await ext.cookies.getAllCookieStores();
    return stores.find((s) => tab.id !== undefined && s.tabIds.includes(tab.id))?.id;
  } catch {
    return undefined;
  }
}

type GetAll = (details: chrome.cookies.GetAllDetails) => Promise<chrome.cookies.Cookie[]>;

// The Cookie header the browser would send to `url` from that store, with
// the cookies partitioned under the page's top-level site.
export async function cookiesFor(
  url: string,
  storeId: string | undefined,
  pageUrl: string | undefined,
): Promise<string | undefined> {
  const getAll: GetAll = (d) => ext.cookies.getAll(d);
  const query: chrome.cookies.GetAllDetails = { url };
  if (storeId) query.storeId = storeId;
  const records: CookieRecord[] = [];
  try {
    records.push(...(await getAll(query)));
  } catch {
    return undefined;
  }
  const site = pageUrl ? topLevelSite(pageUrl) : undefined;
  if (site) {
    try {
      records.push(...(await getAll({ ...query, partitionKey: { topLevelSite: site } })));
    } catch {
      // a browser without partitioned cookies
    }
  }
  const header = cookieHeader(records, url, Date.now() / 1000);
  return header === "" ? undefined : header;
}

export async function cookiesForTab(url: string, tabId: number | undefined): Promise<string | undefined> {
  let tab: chrome.tabs.Tab | undefined;
  if (tabId !== undefined && tabId >= 0) {
    try {
      tab = await ext.tabs.get(tabId);
    } catch {
      tab = undefined;
    }
  }
  return cookiesFor(url, await cookieStoreOf(tab), tab?.url);
}
