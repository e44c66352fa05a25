import { ext } from "../shared/ext";
import type { DetectedMedia } from "../shared/protocol";
import { parseDash } from "./dash";
import { classifyResponse, headerValue, mediaType, resourceSize, type ObservedResponse } from "./detection";
import { parseHls } from "./hls";
import { dashMedia, directMedia, hlsMasterMedia, singleStreamMedia, type PageContext } from "./media-record";
import { cookiesForTab } from "./page-cookies";
import type { StreamStore } from "./stream-store";

async function fetchText(url: string): Promise<string | undefined> {
  try {
    const answer = await fetch(url, { credentials: "include", cache: "no-store" });
    return answer.ok ? await answer.text() : undefined;
  } catch {
    return undefined;
  }
}

export interface Found {
  media: DetectedMedia;
  listed: string[];
}

// Reads a playlist or manifest the page loaded; one that cannot be fetched
// or read is offered with one variant, its own address.
export async function readStream(ctx: PageContext, url: string, kind: "hls" | "dash"): Promise<Found> {
  const text = await fetchText(url);
  if (kind === "dash") {
    const manifest = text === undefined ? undefined : parseDash(text);
    return { media: manifest ? dashMedia(ctx, url, manifest) : singleStreamMedia(ctx, url, "dash"), listed: [] };
  }
  const playlist = text === undefined ? undefined : parseHls(text, url);
  if (!playlist) return { media: singleStreamMedia(ctx, url, "hls"), listed: [] };
  if (playlist.kind === "media") return { media: singleStreamMedia(ctx, url, "hls", playlist.duration), listed: [] };
  // The master gives no length: its first variant's playlist does.
  const first = await fetchText(playlist.variants[0]!.url);
  const firstPlaylist = first === undefined ? undefined : parseHls(first, playlist.variants[0]!.url);
  const duration = firstPlaylist?.kind === "media" ? firstPlaylist.duration : undefined;
  return {
    media: hlsMasterMedia(ctx, url, playlist.variants, duration),
    listed: [...playlist.variants.map((v) => v.url), ...playlist.renditions],
  };
}

export interface StreamWatchHooks {
  store: StreamStore;
  enabled: () => Promise<boolean>;
  changed: (tabId: number) => void;
}

// One response a tab's page loaded: offered when it is a stream.
export interface SeenResponse {
  tabId: number;
  url: string;
  observed: ObservedResponse;
  documentUrl?: string;
}

export async function considerResponse(hooks: StreamWatchHooks, seen: SeenResponse): Promise<void> {
  const { store } = hooks;
  const { tabId, url, observed } = seen;
  const kind = classifyResponse(observed);
  if (!kind || !(await hooks.enabled())) return;
  const tab = await ext.tabs.get(tabId).catch(() => undefined);
  const pageUrl = tab?.url ?? seen.documentUrl ?? "";
  if (!pageUrl || !store.firstSight(tabId, pageUrl, url)) return;
  const ctx: PageContext = { tabId, pageUrl };
  if (tab?.title) ctx.pageTitle = tab.title;
  const cookies = await cookiesForTab(url, tabId);
  if (cookies) ctx.cookies = cookies;
  const found =
    kind === "direct"
      ? { media: directMedia(ctx, url, mediaType(observed.contentType), resourceSize(observed)), listed: [] }
      : await readStream(ctx, url, kind);
  if (store.add(tabId, pageUrl, found.media, found.listed)) hooks.changed(tabId);
}

export function watchStreams(hooks: StreamWatchHooks): void {
  const { store } = hooks;
  ext.webRequest.onHeadersReceived.addListener(
    (details) => {
      void (async () => {
        if (details.tabId < 0) return; // the extension's own fetches, workers
        const disposition = headerValue(details.responseHeaders, "content-disposition") ?? "";
        if (details.type === "main_frame" && !/^\s*attachment/i.test(disposition)) {
          if (store.clear(details.tabId)) hooks.changed(details.tabId);
          return;
        }
        const seenFrom = details as { documentUrl?: string; initiator?: string };
        const seen: SeenResponse = {
          tabId: details.tabId,
          url: details.url,
          observed: {
            url: details.url,
            contentType: headerValue(details.responseHeaders, "content-type"),
            contentLength: headerValue(details.responseHeaders, "content-length"),
            contentRange: headerValue(details.responseHeaders, "content-range"),
            statusCode: details.statusCode,
          },
        };
        const documentUrl = seenFrom.documentUrl ?? seenFrom.initiator;
        if (documentUrl) seen.documentUrl = documentUrl;
        await considerResponse(hooks, seen);
      })();
      return undefined;
    },
    { urls: ["http://*/*", "https://*/*"] },
    ["responseHeaders"],
  );
  ext.tabs.onRemoved.addListener((tabId) => {
    if (store.clear(tabId)) hooks.changed(tabId);
  });
}
