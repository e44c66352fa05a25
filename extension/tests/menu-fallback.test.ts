import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { HlsVariant } from "../src/background/hls";

// The link's menu item as a click in the browser's menu reaches it, with
// the browser's downloads and notifications recorded.
let clicked: ((info: chrome.contextMenus.OnClickData, tab?: chrome.tabs.Tab) => void) | undefined;
const started: Record<string, unknown>[] = [];
const notices: { id: string; options: Record<string, unknown> }[] = [];
// The addresses the clicked page holds, as the page's script reads them.
let pageLinks = ["https://files.test/a.bin", "https://files.test/b.bin"];
vi.mock("../src/shared/ext", () => ({
  ext: {
    runtime: { id: "self", getURL: (p: string) => `chrome-extension://self/${p}` },
    i18n: {
      getMessage: (key: string, subs?: string | string[]) => (subs === undefined ? key : `${key}: ${[subs].flat().join(" ")}`),
      getUILanguage: () => "en",
    },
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
    scripting: { executeScript: async () => [{ result: pageLinks }] },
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
// The program's answer to a hand-over, when it is not a plain yes.
type Answer = { status: number; body: string };
function program(state: Program, answers: Record<string, Answer> = {}) {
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
    const answer = answers[path];
    if (answer) return new Response(answer.body, { status: answer.status });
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
  pageLinks = ["https://files.test/a.bin", "https://files.test/b.bin"];
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

// A program that is off is not one that was stopped or hangs: starting it
// would not help the one that does not answer, so the notice says which.
describe("the link's menu item", () => {
  const off = { id: "program-off", title: "notRunning" };
  const silent = { id: "program-silent", title: "noAnswerTitle" };
  it.each<[string, Program, chrome.tabs.Tab, Record<string, unknown>, { id: string; title: string }]>([
    ["is off", "away", chromiumTab, { url: link }, off],
    ["does not answer within a second", "hung", chromiumTab, { url: link }, silent],
    [
      "is off, in a Firefox container",
      "away",
      firefoxTab,
      { url: link, cookieStoreId: "firefox-container-2", headers: [{ name: "Referer", value: "https://files.test/list" }] },
      off,
    ],
  ])("lets the browser download the link, with a notice, when the program %s", async (_name, state, tab, expected, notice) => {
    const posted = program(state);
    click("link", tab);
    await vi.advanceTimersByTimeAsync(1000);
    await vi.waitFor(() => expect(notices).toHaveLength(1));
    expect(started).toEqual([expected]);
    expect(notices[0]).toMatchObject({ id: notice.id, options: { title: notice.title, message: "downloadedInBrowser" } });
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
  it.each<[string, Program, Record<string, unknown>]>([
    ["is off", "away", { title: "notRunning", message: "allLinksNeedProgram" }],
    ["does not answer within a second", "hung", { title: "noAnswerTitle", message: "allLinksNoAnswer" }],
  ])("says the program %s, and downloads nothing", async (_name, state, notice) => {
    const posted = program(state);
    click("all-links", chromiumTab);
    await vi.advanceTimersByTimeAsync(1000);
    await vi.waitFor(() => expect(notices).toHaveLength(1));
    expect(notices[0]!.options).toMatchObject(notice);
    expect(started).toEqual([]);
    expect(posted).toEqual([]);
  });
});

// Whatever the program cannot take, or refuses, is told in the browser:
// what was refused and why. A page's links it cannot take are left out and
// counted, and the others still go.
const waitingText = "Forbidden: this extension is waiting for approval in Velmora Downloader";
const a = "https://files.test/a.bin";
const b = "https://files.test/b.bin";
const longLink = `https://files.test/get?id=${"x".repeat(70_000)}`;
const clickLink = (linkUrl: string) =>
  clicked!({ menuItemId: "link", linkUrl, pageUrl: "https://files.test/list", editable: false } as chrome.contextMenus.OnClickData, chromiumTab);
const clickAll = () =>
  clicked!({ menuItemId: "all-links", pageUrl: "https://files.test/list", frameId: 0, editable: false } as chrome.contextMenus.OnClickData, chromiumTab);

describe("a page's links the program cannot all take", () => {
  it("go without the over-long link, and a notice says how many were left out", async () => {
    pageLinks = [a, longLink, b];
    const posted = program("running");
    clickAll();
    await vi.waitFor(() => expect(notices).toHaveLength(1));
    expect(posted).toEqual(["/api/show-dialog/batch"]);
    expect(bodies[0]).toMatchObject({ urls: [a, b], referrer: "https://files.test/list" });
    // Each link keeps its own cookie entry.
    expect(bodies[0]!.cookies).toHaveLength(2);
    expect(notices[0]!.options).toMatchObject({ title: "linksSent: 2 3", message: "leftOutTooLong: 1 64 unitKilobytes" });
  });

  it("go as many as one request may hold, in page order, the rest counted", async () => {
    pageLinks = Array.from({ length: 40 }, (_, i) => `https://files.test/${i}/${"y".repeat(60_000)}`);
    const posted = program("running");
    clickAll();
    await vi.waitFor(() => expect(notices).toHaveLength(1));
    expect(posted).toEqual(["/api/show-dialog/batch"]);
    const urls = bodies[0]!.urls as string[];
    const bytes = (value: unknown) => new TextEncoder().encode(JSON.stringify(value)).length;
    expect(bytes(bodies[0])).toBeLessThanOrEqual(2_097_152);
    // One link more would not have fitted.
    const next = { ...bodies[0], urls: pageLinks.slice(0, urls.length + 1), cookies: Array(urls.length + 1).fill("sid=1") };
    expect(bytes(next)).toBeGreaterThan(2_097_152);
    expect(urls).toEqual(pageLinks.slice(0, urls.length));
    expect(notices[0]!.options).toMatchObject({
      title: `linksSent: ${urls.length} 40`,
      message: `leftOutBeyondBody: ${40 - urls.length} 2 unitMegabytes`,
    });
  });

  // A data: link holds its file, a javascript: one runs the page's script:
  // the program can fetch neither, and each distinct one is counted.
  it("go without the page's data: and javascript: links, which are counted as left out", async () => {
    pageLinks = [a, "data:text/plain,hello", "javascript:void(0)", "mailto:me@files.test", "javascript:void(0)#again", b];
    const posted = program("running");
    clickAll();
    await vi.waitFor(() => expect(notices).toHaveLength(1));
    expect(posted).toEqual(["/api/show-dialog/batch"]);
    expect(bodies[0]).toMatchObject({ urls: [a, b] });
    expect(notices[0]!.options).toMatchObject({ title: "linksSent: 2 4", message: "leftOutPageOnly: 2" });
  });

  it.each([
    ["holds only over-long links", [longLink, `${longLink}z`], "leftOutTooLong: 2 64 unitKilobytes"],
    ["holds only data: and javascript: links", ["data:text/plain,hello", "javascript:void(0)"], "leftOutPageOnly: 2"],
    ["holds no links", [], "noLinksFound"],
  ])("send nothing when the page %s, and say so", async (_name, links, message) => {
    pageLinks = links;
    const posted = program("running");
    clickAll();
    await vi.waitFor(() => expect(notices).toHaveLength(1));
    expect(posted).toEqual([]);
    expect(notices[0]!.options).toMatchObject({ title: "refusedLinks", message });
  });
});

describe("a refusal from the program", () => {
  const failed = { status: 200, body: JSON.stringify({ success: false, error: "Failed to open dialog: no page" }) };
  const unread = { status: 422, body: "Failed to deserialize the JSON body into the target type: urls[0]: longer than 65536 bytes" };
  it.each<[string, () => void, Record<string, Answer>, string[], Record<string, unknown>]>([
    ["an over-long link, never sent", () => clickLink(longLink), {}, [], { title: "refusedLink", message: "tooLongUrl: byteCount: 70,026 byteCount: 65,536" }],
    ["the program's error", () => click("link", chromiumTab), { "/api/show-dialog": failed }, ["/api/show-dialog"], { title: "refusedLink", message: "actionFailed: Failed to open dialog: no page" }],
    ["a body the program would not read", clickAll, { "/api/show-dialog/batch": unread }, ["/api/show-dialog/batch"], { title: "refusedLinks", message: `actionFailed: ${unread.body}` }],
    ["a stream the program refused", () => clicked!({ menuItemId: "media", srcUrl: master, pageUrl: "https://files.test/list", editable: false } as chrome.contextMenus.OnClickData, chromiumTab), { "/api/media/download": failed }, ["/api/media/download"], { title: "refusedStream", message: "actionFailed: Failed to open dialog: no page" }],
  ])("is told in a notice: %s", async (_name, act, answers, sentTo, notice) => {
    const posted = program("running", answers);
    act();
    await vi.waitFor(() => expect(notices).toHaveLength(1));
    expect(posted).toEqual(sentTo);
    expect(notices[0]!.options).toMatchObject(notice);
    expect(started).toEqual([]);
  });

  it("never takes the place of another refusal's notice", async () => {
    program("running", { "/api/show-dialog": failed });
    click("link", chromiumTab);
    await vi.waitFor(() => expect(notices).toHaveLength(1));
    click("link", chromiumTab);
    await vi.waitFor(() => expect(notices).toHaveLength(2));
    expect(notices[0]!.id).not.toBe(notices[1]!.id);
  });

  it.each<[string, string, Record<string, unknown>[], string]>([
    ["the link's item: the browser downloads it", "link", [{ url: link }], "refusedWaitingHint. downloadedInBrowser"],
    ["the page's links: nothing is downloaded", "all-links", [], "refusedWaitingHint"],
  ])("of this browser is told, not taken for a program that is off: %s", async (_name, item, downloads, message) => {
    const posted = program("running", { "/api/status": { status: 403, body: waitingText } });
    click(item, chromiumTab);
    await vi.waitFor(() => expect(notices).toHaveLength(1));
    expect(notices[0]).toMatchObject({ id: "refused", options: { title: "refused", message } });
    expect(started).toEqual(downloads);
    expect(posted).toEqual([]);
  });
});
