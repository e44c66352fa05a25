import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// The browser as the background sees it: its request observation, its
// downloads' events and calls, and what it stores. The flow runs through
// the extension's own listeners, in the order the browser fires them.
type Listener = (...args: never[]) => unknown;
const listeners: Record<string, Listener[]> = {};
const on = (name: string) => ({ addListener: (f: Listener) => void (listeners[name] ??= []).push(f) });
const fire = (name: string, ...args: unknown[]) => {
  for (const f of listeners[name] ?? []) (f as (...a: unknown[]) => unknown)(...args);
};
const calls: string[] = [];
let stored: Record<string, unknown> = {};
vi.mock("../src/shared/ext", () => ({
  ext: {
    runtime: { id: "self" },
    storage: { local: { get: async () => stored } },
    webRequest: { onBeforeRequest: on("request"), onHeadersReceived: on("headers") },
    downloads: {
      onCreated: on("created"),
      onErased: on("erased"),
      onChanged: on("changed"),
      pause: async (id: number) => void calls.push(`pause ${id}`),
      resume: async (id: number) => void calls.push(`resume ${id}`),
      cancel: async (id: number) => void calls.push(`cancel ${id}`),
      removeFile: async (id: number) => void calls.push(`removeFile ${id}`),
      erase: async (q: { id: number }) => void calls.push(`erase ${q.id}`),
      search: async (q: { id: number }) => [{ id: q.id, state: "in_progress", paused: true, canResume: true }],
    },
    tabs: { get: async () => ({ id: 3, url: "https://shop.test/form" }) },
    cookies: { getAll: async () => [], getAllCookieStores: async () => [] },
  },
}));

const { watchRequests, requestLog, RequestLog, programCanFetch, requestWaitMs, seenForMs, seenLimit } = await import(
  "../src/background/observed-requests"
);
const { watchDownloads } = await import("../src/background/catch-downloads");
watchRequests();
watchDownloads();

const posted: string[] = [];
beforeEach(() => {
  calls.length = 0;
  posted.length = 0;
  stored = {};
  vi.stubGlobal("fetch", async (input: string, init: RequestInit) => {
    const path = new URL(input).pathname;
    if (init.body) posted.push(path);
    // The program stores every download it is offered.
    const body =
      path === "/api/status"
        ? { connected: true, version: "1.0.0", active_downloads: 0, queues: 1, api: 1, features: [] }
        : path.startsWith("/api/hand-overs/")
          ? { id: path.split("/")[3], outcome: "taken" }
          : { success: true, error: null };
    return new Response(JSON.stringify(body), { status: 200 });
  });
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

let nextId = 1;
// A response seen, then the download it turned into, as Firefox reports it:
// its name known, its size not yet.
function download(url: string, method: string, headers: Record<string, string>, size = -1) {
  fire("request", { url, method, tabId: 3, type: "main_frame" });
  fire("headers", {
    url,
    statusCode: 200,
    tabId: 3,
    type: "main_frame",
    responseHeaders: Object.entries(headers).map(([name, value]) => ({ name, value })),
  });
  const id = nextId++;
  fire("created", {
    id,
    url,
    referrer: "https://shop.test/form",
    filename: "/home/u/Downloads/invoice.pdf",
    state: "in_progress",
    totalBytes: size,
    fileSize: size,
    incognito: false,
  });
  return id;
}

// The outcome of a hand-over is asked for once a second.
const settled = () => vi.waitFor(() => expect(calls.at(-1)).toMatch(/^(resume|erase)/), { timeout: 5000 });

describe("which downloads the program can fetch", () => {
  it.each(["POST", "PUT", "post"])("leaves a %s answer to the browser, untouched", async (method) => {
    download("https://shop.test/invoice", method, { "Content-Length": "5000000" });
    // A GET download after it, once settled, shows the first had its turn.
    const after = download("https://shop.test/files/other.bin", "GET", { "Content-Length": "5000000" });
    await settled();
    expect(calls).toEqual([`pause ${after}`, `cancel ${after}`, `removeFile ${after}`, `erase ${after}`]);
    expect(posted).toEqual(["/api/show-dialog"]);
  });

  it("hands over a GET of the address a form posted to before", async () => {
    fire("request", { url: "https://shop.test/invoice", method: "POST", tabId: 3, type: "main_frame" });
    const id = download("https://shop.test/invoice", "GET", { "Content-Length": "5000000" });
    await settled();
    expect(posted).toEqual(["/api/show-dialog"]);
    expect(calls).toEqual([`pause ${id}`, `cancel ${id}`, `removeFile ${id}`, `erase ${id}`]);
  });

  it("judges a redirected download by the request that answered with the file", () => {
    const log = new RequestLog();
    log.requested("https://shop.test/checkout", "POST");
    log.requested("https://cdn.shop.test/invoice.pdf", "GET");
    expect(log.forDownload(["https://cdn.shop.test/invoice.pdf", "https://shop.test/checkout"])?.method).toBe("GET");
    expect(log.forDownload([undefined, "https://shop.test/checkout"])?.method).toBe("POST");
    expect(programCanFetch(log.forDownload(["https://unseen.test/f"]))).toBe(true);
  });

  it("forgets what it saw after a while, and beyond its size the oldest first", () => {
    vi.useFakeTimers();
    const log = new RequestLog();
    log.requested("https://shop.test/a", "POST");
    vi.advanceTimersByTime(seenForMs);
    expect(log.find("https://shop.test/a")?.method).toBe("POST");
    vi.advanceTimersByTime(1);
    expect(log.find("https://shop.test/a")).toBeUndefined();
    for (let i = 0; i <= seenLimit; i++) log.requested(`https://shop.test/${i}`, "GET");
    expect(log.find("https://shop.test/0")).toBeUndefined();
    expect(log.find(`https://shop.test/${seenLimit}`)?.method).toBe("GET");
  });
});

describe("a download reported before its request (a background woken by both)", () => {
  it.each<[string, string, Record<string, unknown>, string[]]>([
    ["a POST answer stays in the browser, never held", "POST", {}, []],
    ["a small GET answer is judged by its Content-Length", "GET", { minSize: 2_097_152 }, ["pause", "resume"]],
  ])("%s", async (_name, method, settings, expected) => {
    vi.useFakeTimers();
    stored = settings;
    const id = nextId++;
    const url = `https://shop.test/late/${id}`;
    fire("created", { id, url, filename: "/home/u/Downloads/late.bin", state: "in_progress", totalBytes: -1, fileSize: -1 });
    await vi.advanceTimersByTimeAsync(requestWaitMs / 2);
    expect(calls).toEqual([]);
    fire("request", { url, method, tabId: 3, type: "main_frame" });
    fire("headers", { url, statusCode: 200, tabId: 3, type: "main_frame", responseHeaders: [{ name: "Content-Length", value: "1048576" }] });
    await vi.advanceTimersByTimeAsync(requestWaitMs);
    expect(calls).toEqual(expected.map((c) => `${c} ${id}`));
    expect(posted).toEqual([]);
  });

  it("is judged without it once the wait is over", async () => {
    vi.useFakeTimers();
    const id = nextId++;
    fire("created", { id, url: `https://shop.test/unseen/${id}`, filename: "/home/u/Downloads/u.bin", state: "in_progress", totalBytes: 5_000_000, fileSize: 5_000_000 });
    await vi.advanceTimersByTimeAsync(requestWaitMs - 1);
    expect(calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    // The fake clock moves on with each look, to the hand-over's outcome a second later.
    await vi.waitFor(() => expect(calls).toEqual([`pause ${id}`, `cancel ${id}`, `removeFile ${id}`, `erase ${id}`]), {
      timeout: 5000,
    });
  });
});

describe("the minimum size before the browser knows a download's size", () => {
  it.each<[string, Record<string, string>, boolean]>([
    ["stays in the browser when its Content-Length is under the minimum", { "Content-Length": "1048576" }, false],
    ["stays in the browser when a ranged answer's whole size is under the minimum", { "Content-Range": "bytes 0-99/1048576" }, false],
    ["is offered when its Content-Length reaches the minimum", { "Content-Length": "2097152" }, true],
    ["is offered when the answer gave no size", {}, true],
  ])("%s", async (_name, headers, offered) => {
    stored = { minSize: 2_097_152 };
    const id = download("https://shop.test/files/report.bin", "GET", headers);
    await settled();
    expect(posted).toEqual(offered ? ["/api/show-dialog"] : []);
    expect(calls).toEqual(offered ? [`pause ${id}`, `cancel ${id}`, `removeFile ${id}`, `erase ${id}`] : [`pause ${id}`, `resume ${id}`]);
  });

  it("never takes a redirect's length for the file's", () => {
    fire("request", { url: "https://shop.test/go", method: "GET", tabId: 3, type: "main_frame" });
    fire("headers", {
      url: "https://shop.test/go",
      statusCode: 302,
      tabId: 3,
      type: "main_frame",
      responseHeaders: [{ name: "Content-Length", value: "120" }],
    });
    const seen = requestLog.find("https://shop.test/go");
    expect(seen?.answered).toBe(true);
    expect(seen?.size).toBeUndefined();
  });
});
