import { ext } from "../shared/ext";
import type { ObservedResponse } from "./detection";
import { considerResponse, type StreamWatchHooks } from "./stream-watch";

// Tabs that loaded before the background listened (the browser's start,
// restored tabs, the extension installed or updated) sent their requests
// unobserved. Their pages still know what they loaded: the playlists and
// manifests among their resources, and their players' sources.

// Runs in the tab's frames (scripting.executeScript).
export function mediaAddressesInPage(): string[] {
  const found: string[] = [];
  for (const entry of performance.getEntriesByType("resource")) found.push(entry.name);
  document.querySelectorAll("video, audio, source").forEach((el) => {
    const media = el as HTMLMediaElement & HTMLSourceElement;
    const src = media.currentSrc || media.src;
    if (src) found.push(src);
  });
  return found;
}

const playlistPath = /\.(m3u8|mpd)$/i;
const mediaPath = /\.(mp4|m4v|webm|mkv|mov|ogv|ogg|mp3|m4a|flac|wav|opus)$/i;

// The addresses worth a look: playlists and manifests by their path, which
// is all their classification needs, and media files, whose type and size
// only an answer gives.
export function candidates(found: string[]): { url: string; needsHead: boolean }[] {
  const seen = new Set<string>();
  const out: { url: string; needsHead: boolean }[] = [];
  for (const raw of found) {
    let url: URL;
    try {
      url = new URL(raw);
    } catch {
      continue;
    }
    if ((url.protocol !== "http:" && url.protocol !== "https:") || seen.has(url.href)) continue;
    seen.add(url.href);
    if (playlistPath.test(url.pathname)) out.push({ url: url.href, needsHead: false });
    else if (mediaPath.test(url.pathname)) out.push({ url: url.href, needsHead: true });
  }
  return out;
}

async function headOf(url: string): Promise<ObservedResponse | undefined> {
  try {
    const answer = await fetch(url, { method: "HEAD", credentials: "include", cache: "no-store" });
    const observed: ObservedResponse = { url, statusCode: answer.status };
    const type = answer.headers.get("content-type");
    const length = answer.headers.get("content-length");
    if (type !== null) observed.contentType = type;
    if (length !== null) observed.contentLength = length;
    return observed;
  } catch {
    return undefined;
  }
}

export async function scanTab(hooks: StreamWatchHooks, tab: chrome.tabs.Tab): Promise<void> {
  if (tab.id === undefined || tab.discarded || !/^https?:/i.test(tab.url ?? "")) return;
  let found: string[];
  try {
    const results = await ext.scripting.executeScript({
      target: { tabId: tab.id, allFrames: true },
      func: mediaAddressesInPage,
    });
    found = results.flatMap((r) => (r.result as string[] | undefined) ?? []);
  } catch {
    return; // a page the extension may not read
  }
  for (const c of candidates(found)) {
    const observed = c.needsHead ? await headOf(c.url) : { url: c.url, statusCode: 200 };
    if (observed) await considerResponse(hooks, { tabId: tab.id, url: c.url, observed });
  }
}

export async function scanOpenTabs(hooks: StreamWatchHooks): Promise<void> {
  if (!(await hooks.enabled())) return;
  const tabs = await ext.tabs.query({}).catch(() => [] as chrome.tabs.Tab[]);
  await Promise.all(tabs.map((tab) => scanTab(hooks, tab).catch(() => undefined)));
}
