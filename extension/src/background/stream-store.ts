import type { DetectedMedia } from "../shared/protocol";

// The streams found on each tab. Kept in storage.session by the caller, so
// the lists outlive the background's restarts and go with the browser.
export interface TabStreams {
  pageUrl: string;
  media: DetectedMedia[];
  seen: string[]; // every address looked at, offered or not
  listed: string[]; // media playlists a master names
}

export type StreamTable = Record<string, TabStreams>;

export class StreamStore {
  constructor(public table: StreamTable = {}) {}

  private tab(tabId: number, pageUrl: string): TabStreams {
    const key = String(tabId);
    let t = this.table[key];
    if (!t) {
      t = { pageUrl, media: [], seen: [], listed: [] };
      this.table[key] = t;
    }
    return t;
  }

  media(tabId: number): DetectedMedia[] {
    return this.table[String(tabId)]?.media ?? [];
  }

  // True the first time an address shows on a tab: each address once, not
  // every ranged piece of it.
  firstSight(tabId: number, pageUrl: string, url: string): boolean {
    const t = this.tab(tabId, pageUrl);
    if (t.seen.includes(url) || t.listed.includes(url)) return false;
    t.seen.push(url);
    return true;
  }

  add(tabId: number, pageUrl: string, media: DetectedMedia, listedPlaylists: string[] = []): boolean {
    const t = this.tab(tabId, pageUrl);
    if (media.protocol === "hls" && listedPlaylists.length === 0 && t.listed.includes(media.master_url)) {
      return false;
    }
    for (const url of listedPlaylists) if (!t.listed.includes(url)) t.listed.push(url);
    // A master read after one of its own media playlists replaces it.
    t.media = t.media.filter((m) => m.id !== media.id && !listedPlaylists.includes(m.master_url));
    t.media.push(media);
    return true;
  }

  clear(tabId: number): boolean {
    return delete this.table[String(tabId)];
  }

  find(tabId: number, mediaId: string): DetectedMedia | undefined {
    return this.media(tabId).find((m) => m.id === mediaId);
  }
}
