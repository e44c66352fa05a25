import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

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
watchMenus();

type Program = "away" | "hung" | "running";
function program(state: Program) {
  const posted: string[] = [];
  vi.stubGlobal("fetch", async (input: string, init: RequestInit) => {
    const path = new URL(input).pathname;
    if (init.body) posted.push(path);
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
