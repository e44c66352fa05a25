import { afterEach, describe, expect, it, vi } from "vitest";

// Tabs that were open before the background listened: what their pages
// loaded is read from them, and the streams among it are offered.
const pageFinds: Record<number, string[]> = {};
vi.mock("../src/shared/ext", () => ({
  ext: {
    tabs: {
      query: async () => [
        { id: 1, url: "https://video.test/watch", title: "Harbour" },
        { id: 2, url: "https://video.test/other", discarded: true },
        { id: 3, url: "chrome://settings" },
      ],
      get: async (id: number) => ({ id, url: "https://video.test/watch", title: "Harbour" }),
    },
    scripting: {
      executeScript: async ({ target }: { target: { tabId: number } }) => {
        if (!(target.tabId in pageFinds)) throw new Error("cannot read this page");
        return [{ result: pageFinds[target.tabId] }];
      },
    },
    cookies: { getAll: async () => [], getAllCookieStores: async () => [] },
  },
}));

const { candidates, scanOpenTabs } = await import("../src/background/open-tabs");
const { StreamStore } = await import("../src/background/stream-store");

afterEach(() => vi.unstubAllGlobals());

describe("streams of tabs open before the background listened", () => {
  it("looks at playlists, manifests and media files, each once", () => {
    expect(
      candidates([
        "https://video.test/app.js",
        "https://cdn.test/show/master.m3u8?token=1",
        "https://cdn.test/show/master.m3u8?token=1",
        "https://cdn.test/film.mpd",
        "https://cdn.test/clip.mp4",
        "blob:https://video.test/5",
        "not an address",
      ]),
    ).toEqual([
      { url: "https://cdn.test/show/master.m3u8?token=1", needsHead: false },
      { url: "https://cdn.test/film.mpd", needsHead: false },
      { url: "https://cdn.test/clip.mp4", needsHead: true },
    ]);
  });

  it("offers what a loaded tab's page played, and skips tabs it cannot or need not read", async () => {
    pageFinds[1] = ["https://cdn.test/show/media.m3u8", "https://cdn.test/clip.mp4", "https://cdn.test/tiny.mp4"];
    const asked: string[] = [];
    vi.stubGlobal("fetch", async (url: string, init?: RequestInit) => {
      asked.push(`${init?.method ?? "GET"} ${url}`);
      if (url.endsWith(".m3u8")) return new Response("#EXTM3U\n#EXTINF:4,\ns0.ts\n#EXT-X-ENDLIST\n");
      const length = url.endsWith("clip.mp4") ? "5000000" : "1000";
      return new Response(null, { headers: { "Content-Type": "video/mp4", "Content-Length": length } });
    });
    const store = new StreamStore();
    const changed: number[] = [];
    await scanOpenTabs({ store, enabled: async () => true, changed: (tabId) => changed.push(tabId) });
    expect(store.media(1).map((m) => [m.protocol, m.master_url])).toEqual([
      ["hls", "https://cdn.test/show/media.m3u8"],
      ["direct", "https://cdn.test/clip.mp4"],
    ]);
    expect(changed).toEqual([1, 1]);
    expect(asked.filter((a) => a.startsWith("HEAD"))).toEqual([
      "HEAD https://cdn.test/clip.mp4",
      "HEAD https://cdn.test/tiny.mp4",
    ]);
  });

  it("reads nothing with stream detection off", async () => {
    pageFinds[1] = ["https://cdn.test/show/media.m3u8"];
    const store = new StreamStore();
    await scanOpenTabs({ store, enabled: async () => false, changed: () => undefined });
    expect(store.table).toEqual({});
  });
});
