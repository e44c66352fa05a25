import { t } from "../shared/i18n";
import { tell, tellRefused } from "./notices";
import { startOwnDownload } from "./own-downloads";
import type { StatusCheck } from "./program-client";

// The link's menu item while the program is off, or does not let this
// browser in: the browser downloads the link itself, as a click would
// have, and says why it did.

export const fallbackNoticeId = "program-off";
export const silentNoticeId = "program-silent";

// Firefox starts the download in the tab's own cookie store (containers,
// private windows) and sends the page as Referer; Chromium takes neither
// option and uses the default store, where the tab's cookies are.
export function browserDownloadOptions(
  url: string,
  referrer: string | undefined,
  tab: chrome.tabs.Tab | undefined,
): chrome.downloads.DownloadOptions & Record<string, unknown> {
  const options: chrome.downloads.DownloadOptions & Record<string, unknown> = { url };
  const store = (tab as { cookieStoreId?: string } | undefined)?.cookieStoreId;
  if (store === undefined) return options;
  if (tab?.incognito) options.incognito = true;
  else options.cookieStoreId = store;
  if (referrer) options.headers = [{ name: "Referer", value: referrer }];
  return options;
}

export async function downloadInBrowser(
  url: string,
  referrer: string | undefined,
  tab: chrome.tabs.Tab | undefined,
  away: StatusCheck = {},
): Promise<void> {
  // Started by the extension, the download is never offered to the program.
  await startOwnDownload(browserDownloadOptions(url, referrer, tab));
  if (away.refusal !== undefined) await tellRefused(away.refusal, t("downloadedInBrowser"));
  else await programOffNotice(away, "downloadedInBrowser");
}

// Says the program is off, or there but not answering (stopped, or hung:
// starting it again would not help), and what became of the click.
export function programOffNotice(away: StatusCheck, messageKey: string): Promise<void> {
  if (away.silent) return tell(t("noAnswerTitle"), t(messageKey), silentNoticeId);
  return tell(t("notRunning"), t(messageKey), fallbackNoticeId);
}
