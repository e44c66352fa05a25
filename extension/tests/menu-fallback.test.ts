import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { HlsVariant } from "../src/background/hls";

// The link's menu item as a click in the browser's menu reaches it, with
// the browser's downloads and notifications recorded.
let clicked: ((info: chrome.contextMenus.OnClickData, tab?: chrome.tabs.Tab) => void) | undefined;
const started: Record<string, unknown>[] = [];
const notices: { id: string; options: Record<string, unknown> }[] = [];
vi.mock("../src/shared/ext", () => ({
  ext: {
    runtime: { id: "self", getURL: (p: string) => `chrome-extension://self/${p}` },
    i18n: { getMessage: (key: string) => key },
    storage: { local: { get: async () => ({ port: 5301 }) } },
    contextMenus: { onClicked: { addListener: (f: typeof clicked) => void (clicked = f) } },
    downloads: {
      download: async (options: Record<string, unknown>) => {
        started.push(options);
        return 7;
      },
    },
    notifications: {
      create: async (id: string, options: Record<string, unknown>) => {
        notices.push({ id, options });
        return id;
      },
    },
    tabs: { get: async () => ({ id: 3, url: "https://files.test/list" }) },
    scripting: { executeScript: async () => [{ result: ["https://files.test/a.bin", "https://files.test/b.bin"] }] },
    cookies: {
      getAll: async () => [{ name: "sid", value: "1", domain: "files.test", hostOnly: true, path: "/", secure: false }],
      getAllCookieStores: async () => [{ id: "0", tabIds: [3] }],
    },
  },
}));

const { watchMenus } = await import("../src/background/context-menu");
const { hlsMasterMedia, mediaDownloadBody, streamBodyFor } = await import("../src/background/media-record");
const { parseHls } = await import("../src/background/hls");
// The streams the tab's page loaded, as the background keeps them.
const master = "https://files.test/v/master.m3u8";
const masterText = readFileSync(join(__dirname, "fixtures", "hls-master-audio.m3u8"), "utf8");
const tabStreams = [
  hlsMasterMedia({ tabId: 3, pageUrl: "https://files.test/list" }, master, (parseHls(masterText, master) as { kind: "master"; variants: HlsVariant[] }).variants),
];
watchMenus(async (tabId, url) => (tabId === 3 ? streamBodyFor(tabStreams, url) : undefined));

type Program = "away" | "hung" | "running";
const bodies: Record<string, unknown>[] = [];
function program(state: Program) {
  const posted: string[] = [];
  bodies.length = 0;
  vi.stubGlobal("fetch", async (input: string, init: RequestInit) => {
    const path = new URL(input).pathname;
    if (init.body) posted.push(path);
    if (init.body && path !== "/api/status") bodies.push(JSON.parse(String(init.body)) as Record<string, unknown>);
    if (state === "away") throw new TypeError("Failed to fetch");
    if (state === "hung") {
      return new Promise((_, reject) => init.signal?.addEventListener("abort", () => reject(new Error("aborted"))));
    }
    const body =
      path === "/api/status"
        ? { connected: true, version: "1.0.0", active_downloads: 0, queues: 1, api: 1, features: [] }
        : { success: true, error: null };
    return new Response(JSON.stringify(body), { status: 200 });
  });
  return posted;
}

const link = "https://files.test/get?id=9";
const chromiumTab = { id: 3, url: "https://files.test/list", incognito: false } as chrome.tabs.Tab;
const firefoxTab = { ...chromiumTab, cookieStoreId: "firefox-container-2" } as chrome.tabs.Tab;
const click = (menuItemId: string, tab: chrome.tabs.Tab) =>
  clicked!(
    { menuItemId, linkUrl: link, srcUrl: link, pageUrl: "https://files.test/list", editable: false } as chrome.contextMenus.OnClickData,
    tab,
  );

beforeEach(() => {
  started.length = 0;
  notices.length = 0;
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe("the link's menu item", () => {
  it.each<[string, Program, chrome.tabs.Tab, Record<string, unknown>]>([
    ["is off", "away", chromiumTab, { url: link }],
    ["does not answer within a second", "hung", chromiumTab, { url: link }],
    [
      "is off, in a Firefox container",
      "away",
      firefoxTab,
      { url: link, cookieStoreId: "firefox-container-2", headers: [{ name: "Referer", value: "https://files.test/list" }] },
    ],
  ])("lets the browser download the link, with a notice, when the program %s", async (_name, state, tab, expected) => {
    const posted = program(state);
    click("link", tab);
    await vi.advanceTimersByTimeAsync(1000);
    await vi.waitFor(() => expect(notices).toHaveLength(1));
    expect(started).toEqual([expected]);
    expect(notices[0]!.options).toMatchObject({ title: "notRunning", message: "downloadedInBrowser" });
    expect(posted).toEqual([]);
  });

  it("goes to the program's dialog when the program runs, and the browser downloads nothing", async () => {
    const posted = program("running");
    click("link", chromiumTab);
    await vi.waitFor(() => expect(posted).toEqual(["/api/show-dialog"]));
    expect(started).toEqual([]);
    expect(notices).toEqual([]);
  });
});

// A player playing one of a master's variants: the program gets the master
// and that variant's index, as from the popup, so it finds the audio the
// master names; a player's other source opens the dialog on its address.
describe("the media item", () => {
  const clickMedia = (srcUrl: string) =>
    clicked!({ menuItemId: "media", srcUrl, pageUrl: "https://files.test/list", editable: false } as chrome.contextMenus.OnClickData, chromiumTab);

  it.each([
    ["one of a master's variant playlists", "https://files.test/v/180p.m3u8", 1],
    ["the master itself", master, 0],
  ])("hands over the stream when the source is %s", async (_name, srcUrl, index) => {
    const posted = program("running");
    clickMedia(srcUrl);
    await vi.waitFor(() => expect(posted).toEqual(["/api/media/download"]));
    expect(bodies).toEqual([JSON.parse(JSON.stringify(mediaDownloadBody(tabStreams[0]!, index)))]);
    expect(bodies[0]).toMatchObject({ media: { master_url: master, protocol: "hls" }, variant_index: index });
  });

  it("opens the dialog on any other source", async () => {
    const posted = program("running");
    clickMedia("https://files.test/v/film.mp4");
    await vi.waitFor(() => expect(posted).toEqual(["/api/show-dialog"]));
    expect(bodies[0]).toMatchObject({ url: "https://files.test/v/film.mp4" });
  });
});

describe("the page's links item", () => {
  it("says the program is off, and downloads nothing", async () => {
    const posted = program("away");
    click("all-links", chromiumTab);
    await vi.advanceTimersByTimeAsync(1000);
    await vi.waitFor(() => expect(notices).toHaveLength(1));
    expect(notices[0]!.options).toMatchObject({ title: "notRunning", message: "allLinksNeedProgram" });
    expect(started).toEqual([]);
    expect(posted).toEqual([]);
  });
});
