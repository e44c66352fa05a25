import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// The browser's downloads API, recorded: what the hand-over did to the
// browser's own download.
const calls: string[] = [];
// What the browser reports about the download after the pause.
const held = { state: "in_progress", paused: true, canResume: true } as const;
let now: Partial<chrome.downloads.DownloadItem> & { cookieStoreId?: string } = held;
let resumeRefused = false;
// The browser completes the download before a cancel reaches it.
let completesBeforeCancel = false;
// The downloads the extension started itself, as the browser reports them.
const started: chrome.downloads.DownloadItem[] = [];
// storage.local: the settings, and what a background (or a browser) that
// starts again finds.
let stored: Record<string, unknown> = {};
const heldIn = (all: Record<string, unknown>) => Object.fromEntries(Object.entries(all).filter(([k]) => k.startsWith("held:")));
// The extension's onChanged listeners.
const changed: ((delta: unknown) => void)[] = [];
// Every download made by item(), as the browser would find it by id.
const made = new Map<number, chrome.downloads.DownloadItem>();
// Firefox's history (absent in Chromium): the visits of an address, by time.
let history: { deleteUrl: (d: { url: string }) => Promise<void>; getVisits: () => Promise<{ visitTime: number }[]> } | undefined;
// The browser's notices: what the user is told.
const notices: { id: string; title: string; message: string }[] = [];
vi.mock("../src/shared/ext", () => ({
  ext: {
    get history() {
      return history;
    },
    runtime: { id: "self", getURL: (p: string) => `chrome-extension://self/${p}` },
    i18n: {
      getMessage: (key: string, subs?: string | string[]) => (subs === undefined ? key : `${key}: ${[subs].flat().join(" ")}`),
      getUILanguage: () => "en",
    },
    notifications: {
      create: async (id: string, o: { title: string; message: string }) => void notices.push({ id, title: o.title, message: o.message }),
    },
    storage: {
      local: {
        get: async () => ({ ...stored }),
        set: async (o: Record<string, unknown>) => void Object.assign(stored, o),
        remove: async (k: string) => void delete stored[k],
      },
      session: { get: async () => ({}), set: async () => undefined, remove: async () => undefined },
    },
    downloads: {
      pause: async (id: number) => void calls.push(`pause ${id}`),
      resume: async (id: number) => {
        calls.push(`resume ${id}`);
        if (resumeRefused) throw new Error("Download can't be resumed");
      },
      download: async (options: chrome.downloads.DownloadOptions) => {
        calls.push(`download ${JSON.stringify(options)}`);
        const id = 1000 + started.length;
        started.push({ ...item(), ...options, id, byExtensionId: "self" } as chrome.downloads.DownloadItem);
        return id;
      },
      cancel: async (id: number) => {
        calls.push(`cancel ${id}`);
        if (completesBeforeCancel) now = { state: "complete", paused: false, canResume: false };
      },
      removeFile: async (id: number) => void calls.push(`removeFile ${id}`),
      erase: async (q: { id: number }) => void calls.push(`erase ${q.id}`),
      search: async (q: { id?: number; url?: string; filename?: string }) => {
        if (q.id !== undefined) return made.has(q.id) ? [{ ...made.get(q.id), ...now, id: q.id }] : [];
        if (q.filename !== undefined) return [...made.values()].filter((d) => d.filename === q.filename);
        return [...made.values()].filter((d) => d.url === q.url).map((d) => ({ ...d, ...now }));
      },
      onChanged: { addListener: (f: (delta: unknown) => void) => void changed.push(f) },
      onCreated: { addListener: () => undefined },
      onErased: { addListener: () => undefined },
    },
    tabs: { get: async () => ({ id: 3, url: "https://files.test/list" }) },
    cookies: {
      getAll: async (d: { partitionKey?: unknown }) =>
        d.partitionKey ? [] : [{ name: "sid", value: "1", domain: "files.test", hostOnly: true, path: "/", secure: false }],
      getAllCookieStores: async () => [{ id: "0", tabIds: [3] }],
    },
  },
}));

const { closingMs, offerDownload, resumeHeldDownloads, watchDownloads, withoutBrowserCounter } = await import("../src/background/catch-downloads");
watchDownloads();

type Answer = { status: number; body: unknown } | "refused" | "slow";
function program(answers: Record<string, Answer>) {
  const posted: { path: string; body: unknown }[] = [];
  vi.stubGlobal("fetch", async (input: string, init: RequestInit) => {
    const path = new URL(input).pathname;
    // The queries go by POST too (a browser names the extension only then): only the hand-overs count.
    const query = /^\/api\/(status|queues|downloads|hand-overs\/[^/]+)$/.test(path);
    if (init.method === "POST" && !query) posted.push({ path, body: init.body ? JSON.parse(String(init.body)) : undefined });
    // One answer stands for every hand-over's query.
    const a = answers[path] ?? answers[path.replace(/^\/api\/hand-overs\/[^/]+/, "/api/hand-overs/:id")] ?? { status: 404, body: "" };
    if (a === "refused") throw new TypeError("Failed to fetch");
    if (a === "slow") {
      return new Promise((_, reject) => init.signal?.addEventListener("abort", () => reject(new Error("aborted"))));
    }
    return new Response(JSON.stringify(a.body), { status: a.status });
  });
  return posted;
}

const running = { status: 200, body: { connected: true, version: "1.0.0", active_downloads: 0, queues: 1, api: 1, features: [] } };
let nextId = 1;
const item = (over: Partial<chrome.downloads.DownloadItem> = {}) => {
  const d = {
    id: nextId++,
    url: "https://files.test/get?id=9",
    finalUrl: "https://cdn.files.test/report.pdf",
    referrer: "https://files.test/list",
    filename: "",
    state: "in_progress",
    startTime: new Date(1_700_000_000_000 + nextId * 1000).toISOString(),
    totalBytes: 5_000_000,
    fileSize: 5_000_000,
    incognito: false,
    ...over,
  } as chrome.downloads.DownloadItem;
  made.set(d.id, d);
  return d;
};

beforeEach(() => {
  calls.length = 0;
  started.length = 0;
  notices.length = 0;
  now = held;
  resumeRefused = false;
  completesBeforeCancel = false;
  stored = {};
  made.clear();
  history = undefined;
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe("a browser download handed to the program", () => {
  it.each<[string, typeof now]>([
    ["paused in Chromium", { state: "in_progress", paused: true, canResume: true }],
    ["paused in Firefox", { state: "interrupted", paused: true, error: "USER_CANCELED", canResume: true, cookieStoreId: "firefox-default" }],
    [
      "paused in Firefox before any byte was kept",
      { state: "interrupted", paused: false, error: "USER_CANCELED", canResume: false, cookieStoreId: "firefox-default" },
    ],
  ])("is cancelled, removed and erased once the program stored it (%s)", async (_name, paused) => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const posted = program({
      "/api/status": running,
      "/api/show-dialog": { status: 200, body: { success: true, error: null } },
      "/api/hand-overs/:id": { status: 200, body: { id: "x", outcome: "taken" } },
    });
    now = paused;
    const d = item();
    const offered = offerDownload(d, "report.pdf");
    await vi.advanceTimersByTimeAsync(1000);
    expect(await offered).toBe(true);
    expect(posted).toEqual([
      {
        path: "/api/show-dialog",
        body: {
          url: "https://cdn.files.test/report.pdf",
          referrer: "https://files.test/list",
          filename: "report.pdf",
          handover_id: expect.stringMatching(/^[0-9a-f-]{36}$/),
          answer_by: expect.any(Number),
          hold_until: expect.any(Number),
        },
      },
    ]);
    expect(calls).toEqual([`pause ${d.id}`, `cancel ${d.id}`, `removeFile ${d.id}`, `erase ${d.id}`]);
  });

  it.each<[string, string, boolean]>([
    ["cancelled in the program's dialog: gone everywhere", "cancelled", true],
    ["let go to the browser in the program's dialog: resumed", "given back", false],
    ["forgotten by a program that started again: resumed", "unknown", false],
  ])("is %s", async (_name, outcome, erased) => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    program({
      "/api/status": running,
      "/api/show-dialog": { status: 200, body: { success: true, error: null } },
      "/api/hand-overs/:id": { status: 200, body: { id: "x", outcome } },
    });
    const d = item();
    const offered = offerDownload(d, "report.pdf");
    await vi.advanceTimersByTimeAsync(1000);
    expect(await offered).toBe(erased);
    expect(calls).toEqual(
      erased ? [`pause ${d.id}`, `cancel ${d.id}`, `removeFile ${d.id}`, `erase ${d.id}`] : [`pause ${d.id}`, `resume ${d.id}`],
    );
  });

  it("stays held while the program's dialog waits for the user, within the limits set for the checks", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    stored = { handOverAnswerMs: 2_000, handOverHoldMs: 5_000 };
    const posted = program({
      "/api/status": running,
      "/api/show-dialog": { status: 200, body: { success: true, error: null } },
      "/api/hand-overs/:id": { status: 200, body: { id: "x", outcome: "waiting" } },
      "/api/hand-overs/:id/withdraw": { status: 200, body: { id: "x", outcome: "given back" } },
    });
    const d = item();
    let outcome: boolean | undefined;
    void offerDownload(d, "report.pdf").then((o) => (outcome = o));
    await vi.advanceTimersByTimeAsync(6_000);
    expect([outcome, calls]).toEqual([undefined, [`pause ${d.id}`]]);
    await vi.advanceTimersByTimeAsync(2_000);
    expect([outcome, calls]).toEqual([false, [`pause ${d.id}`, `resume ${d.id}`]]);
    expect(posted.at(-1)?.path).toMatch(/^\/api\/hand-overs\/[0-9a-f-]{36}\/withdraw$/);
  });

  // A program away says nothing (the popup shows it); a refusal says why.
  const browserKeeps = "browserKeepsDownload";
  it.each<[string, Record<string, Answer>, Partial<chrome.downloads.DownloadItem>, { title: string; message: string }[]]>([
    ["the program is not running", { "/api/status": "refused" }, {}, []],
    ["the program does not answer within a second", { "/api/status": "slow" }, {}, []],
    [
      "the program answers an error",
      { "/api/status": running, "/api/show-dialog": { status: 200, body: { success: false, error: "Failed to open dialog: busy" } } },
      {},
      [{ title: "refusedDownload", message: `actionFailed: Failed to open dialog: busy. ${browserKeeps}` }],
    ],
    [
      "the program refuses the body",
      { "/api/status": running, "/api/show-dialog": { status: 422, body: "bad" } },
      {},
      [{ title: "refusedDownload", message: `actionFailed: "bad". ${browserKeeps}` }],
    ],
    [
      "its address is longer than the program takes, and nothing is sent",
      { "/api/status": running },
      { finalUrl: `https://cdn.files.test/report.pdf?t=${"z".repeat(70_000)}` },
      [{ title: "refusedDownload", message: `tooLongUrl: byteCount: 70,036 byteCount: 65,536. ${browserKeeps}` }],
    ],
    [
      "the program waits for the user to let this browser in",
      { "/api/status": { status: 403, body: "Forbidden: this extension is waiting for approval in Velmora Downloader" } },
      {},
      [{ title: "refused", message: "refusedWaitingHint" }],
    ],
    ["the hand-over fails on the way", { "/api/status": running, "/api/show-dialog": "refused" }, {}, []],
  ])("resumes in the browser when %s", async (_name, answers, over, told) => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const posted = program(answers);
    const d = item(over);
    const offered = offerDownload(d, "report.pdf");
    await vi.advanceTimersByTimeAsync(1000);
    expect(await offered).toBe(false);
    expect(calls).toEqual([`pause ${d.id}`, `resume ${d.id}`]);
    expect(notices.map(({ title, message }) => ({ title, message }))).toEqual(told);
    if (over.finalUrl) expect(posted).toEqual([]);
  });

  // A program that took the hand-over and never answered it (stopped, or
  // hung): the download goes back to the browser at the hand-over's time
  // limit, or once the withdrawal also went unanswered, and the user is told.
  it.each<[string, Answer, number, boolean]>([
    ["the withdrawal is answered", { status: 200, body: { id: "x", outcome: "given back" } }, 10_000, false],
    ["the withdrawal goes unanswered too", "slow", 20_000, false],
    ["the user pressed Start as the time ran out", { status: 200, body: { id: "x", outcome: "taken" } }, 10_000, true],
  ])("is told when the program does not answer the hand-over and %s", async (_name, withdrawal, backAfter, taken) => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    program({
      "/api/status": running,
      "/api/show-dialog": "slow",
      "/api/hand-overs/:id/withdraw": withdrawal,
      "/api/hand-overs/:id": { status: 200, body: { id: "x", outcome: "taken" } },
    });
    const d = item();
    let outcome: boolean | undefined;
    void offerDownload(d, "report.pdf").then((o) => (outcome = o));
    await vi.advanceTimersByTimeAsync(backAfter - 1);
    expect([outcome, notices]).toEqual([undefined, []]);
    await vi.advanceTimersByTimeAsync(1);
    await vi.waitFor(() => expect(outcome).toBe(taken));
    const said = taken ? [] : [{ title: "refusedDownload", message: `noAnswer. ${browserKeeps}` }];
    expect(notices.map(({ title, message }) => ({ title, message }))).toEqual(said);
    expect(calls.at(-1)).toBe(taken ? `erase ${d.id}` : `resume ${d.id}`);
  });

  const away: Record<string, Answer> = { "/api/status": "refused" };
  const error: Record<string, Answer> = {
    "/api/status": running,
    "/api/show-dialog": { status: 200, body: { success: false, error: "Failed to open dialog: busy" } },
  };
  const refusal: Record<string, Answer> = { "/api/status": running, "/api/show-dialog": { status: 422, body: "bad" } };
  const firefoxHeld = {
    state: "interrupted",
    paused: false,
    error: "USER_CANCELED",
    canResume: false,
    filename: "/home/u/Downloads/report (2).pdf",
    cookieStoreId: "firefox-container-1",
  } as const;
  it.each<[string, Record<string, Answer>, typeof now, boolean, Record<string, unknown>]>([
    ["cannot resume after the program was away", away, firefoxHeld, false, { cookieStoreId: "firefox-container-1" }],
    ["cannot resume after the program's error", error, firefoxHeld, false, { cookieStoreId: "firefox-container-1" }],
    ["cannot resume after the program refused it", refusal, firefoxHeld, false, { cookieStoreId: "firefox-container-1" }],
    ["cannot resume in a private window", away, { ...firefoxHeld, incognito: true, cookieStoreId: "firefox-private" }, false, { incognito: true }],
    ["refuses to resume in Chromium", error, { ...held, filename: "/home/u/Downloads/report (2).pdf" }, true, {}],
  ])("starts a download again in the browser when it %s", async (_name, answers, state, refused, context) => {
    program(answers);
    now = state;
    resumeRefused = refused;
    const d = item();
    expect(await offerDownload(d, "report.pdf")).toBe(false);
    const firefox = "cookieStoreId" in state;
    const again = {
      url: "https://files.test/get?id=9",
      filename: "report (2).pdf",
      ...context,
      ...(firefox ? { headers: [{ name: "Referer", value: "https://files.test/list" }] } : {}),
    };
    expect(calls).toEqual([
      `pause ${d.id}`,
      ...(refused ? [`resume ${d.id}`] : []),
      `cancel ${d.id}`,
      `removeFile ${d.id}`,
      `erase ${d.id}`,
      `download ${JSON.stringify(again)}`,
    ]);
    // The browser's new download is the extension's own: never caught.
    calls.length = 0;
    expect(await offerDownload(started[0]!, "report (2).pdf")).toBe(false);
    expect(calls).toEqual([]);
  });

  // Chromium completes a paused download whose bytes were in: a pause that
  // never held, reported as one that cannot resume until it is complete.
  it.each<[string, Record<string, Answer>, string]>([
    ["the program was away", away, "given back"],
    ["the program stored it", {}, "taken"],
    ["the user cancelled it in the program", {}, "cancelled"],
  ])("keeps the browser's finished file when a pause never held and %s", async (_name, answers, outcome) => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    program({
      "/api/status": running,
      "/api/show-dialog": { status: 200, body: { success: true, error: null } },
      "/api/hand-overs/:id": { status: 200, body: { id: "x", outcome } },
      ...answers,
    });
    now = { state: "in_progress", paused: true, canResume: false };
    completesBeforeCancel = true;
    const d = item();
    const offered = offerDownload(d, "report.pdf");
    await vi.advanceTimersByTimeAsync(1000);
    await offered;
    expect(calls).not.toContain(`removeFile ${d.id}`);
    expect(calls).not.toContain(`erase ${d.id}`);
    expect(started).toEqual([]);
  });

  it("is remembered while held, so a background stopped meanwhile takes it up again", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    let outcome = "waiting";
    const posted = program({
      "/api/status": running,
      "/api/show-dialog": { status: 200, body: { success: true, error: null } },
    });
    vi.stubGlobal("fetch", ((real) => async (input: string, init: RequestInit) =>
      new URL(input).pathname.startsWith("/api/hand-overs/")
        ? new Response(JSON.stringify({ id: "x", outcome }), { status: 200 })
        : real(input, init))(fetch));
    const d = item();
    const offered = offerDownload(d, "report.pdf");
    await vi.advanceTimersByTimeAsync(1000);
    const sent = posted[0]?.body as { handover_id: string };
    expect(heldIn(stored)).toEqual({
      [`held:${sent.handover_id}`]: expect.objectContaining({ handOver: sent.handover_id, filename: "report.pdf" }),
    });
    outcome = "taken";
    await vi.advanceTimersByTimeAsync(1000);
    expect(await offered).toBe(true);
    expect(heldIn(stored)).toEqual({});
  });

  it.each<[string, string, string[]]>([
    ["stored by the program meanwhile: erased", "taken", ["cancel", "removeFile", "erase"]],
    ["cancelled in the program meanwhile: erased", "cancelled", ["cancel", "removeFile", "erase"]],
    ["forgotten by a program that started again: resumed", "unknown", ["resume"]],
  ])("is taken up by a background that starts again when %s", async (_name, outcome, done) => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    program({ "/api/hand-overs/:id": { status: 200, body: { id: "x", outcome } } });
    const d = item();
    const handOver = crypto.randomUUID();
    stored = { [`held:${handOver}`]: { handOver, holdUntil: Date.now() + 60_000, item: d } };
    await resumeHeldDownloads();
    await vi.advanceTimersByTimeAsync(1000);
    expect(calls).toEqual(done.map((c) => `${c} ${d.id}`));
    expect(heldIn(stored)).toEqual({});
  });

  // A browser closed while it held the download: storage.local keeps the
  // record; Chromium cancelled the download at exit and lists nothing.
  it.each<[string, string, boolean]>([
    ["given back: the browser downloads it again", "given back", true],
    ["forgotten by a program that started again: the browser downloads it again", "unknown", true],
    ["stored by the program meanwhile: nothing to do", "taken", false],
    ["cancelled in the program meanwhile: nothing to do", "cancelled", false],
  ])("lost at the browser's exit and %s", async (_name, outcome, again) => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    program({ "/api/hand-overs/:id": { status: 200, body: { id: "x", outcome } } });
    const d = item();
    made.delete(d.id); // no entry after the restart
    const handOver = crypto.randomUUID();
    stored = { [`held:${handOver}`]: { handOver, holdUntil: Date.now() + 60_000, filename: "report.pdf", item: d } };
    await resumeHeldDownloads();
    await vi.advanceTimersByTimeAsync(1000);
    expect(calls).toEqual(again ? [`download ${JSON.stringify({ url: d.url, filename: "report.pdf" })}`] : []);
    expect(heldIn(stored)).toEqual({});
  });

  // A held download Firefox did not keep across its exit is still listed
  // from its history as "Canceled" with a retry button: a hand-over
  // the program settled meanwhile takes that row too, unless the address
  // was visited or downloaded before (an earlier download's row).
  it.each<[string, string, "own" | "earlier", string[]]>([
    ["stored by the program: its history row goes", "taken", "own", ["history"]],
    ["cancelled in the program: its history row goes", "cancelled", "own", ["history"]],
    ["stored by the program, the address downloaded before: the earlier row stays", "taken", "earlier", []],
    ["given back: the browser downloads it again", "given back", "own", ["download"]],
  ])("lost at Firefox's exit and %s", async (_name, outcome, visited, done) => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    program({ "/api/hand-overs/:id": { status: 200, body: { id: "x", outcome } } });
    const d = item({ cookieStoreId: "firefox-default" } as Partial<chrome.downloads.DownloadItem>);
    made.delete(d.id);
    const began = Date.parse(d.startTime);
    history = {
      deleteUrl: async ({ url }) => void calls.push(`history ${url}`),
      getVisits: async () => [{ visitTime: visited === "own" ? began + 200 : began - 86_400_000 }, { visitTime: began + 200 }],
    };
    const handOver = crypto.randomUUID();
    stored = { [`held:${handOver}`]: { handOver, holdUntil: Date.now() + 60_000, filename: "report.pdf", item: d } };
    await resumeHeldDownloads();
    await vi.advanceTimersByTimeAsync(1000);
    expect(calls.map((c) => c.split(" ")[0])).toEqual(done);
    if (done[0] === "history") expect(calls).toEqual([`history ${d.url}`]);
    expect(heldIn(stored)).toEqual({});
  });

  it("never touches another download that got the held one's id after a restart", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    program({ "/api/hand-overs/:id": { status: 200, body: { id: "x", outcome: "taken" } } });
    const d = item();
    made.set(d.id, { ...d, url: "https://elsewhere.test/other.iso", startTime: new Date().toISOString() });
    const handOver = crypto.randomUUID();
    stored = { [`held:${handOver}`]: { handOver, holdUntil: Date.now() + 60_000, item: d } };
    await resumeHeldDownloads();
    await vi.advanceTimersByTimeAsync(1000);
    expect(calls).toEqual([]);
  });

  // A pause the browser did not keep: the program's dialog must not go on
  // offering a file the browser has.
  it("withdraws the hand-over at once when the browser finishes the download", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const posted = program({
      "/api/status": running,
      "/api/show-dialog": { status: 200, body: { success: true, error: null } },
      "/api/hand-overs/:id": { status: 200, body: { id: "x", outcome: "waiting" } },
      "/api/hand-overs/:id/withdraw": { status: 200, body: { id: "x", outcome: "given back" } },
    });
    const d = item();
    const offered = offerDownload(d, "report.pdf");
    await vi.advanceTimersByTimeAsync(1000);
    now = { state: "complete" };
    for (const f of changed) f({ id: d.id, state: { current: "complete" } });
    await vi.advanceTimersByTimeAsync(100);
    expect(await offered).toBe(false);
    const sent = posted[0]?.body as { handover_id: string };
    expect(posted.map((p) => p.path)).toEqual(["/api/show-dialog", `/api/hand-overs/${sent.handover_id}/withdraw`]);
    expect(calls).toEqual([`pause ${d.id}`]);
  });

  // Chromium reports a cancel in its own list (or another extension's
  // downloads.cancel) as an interruption with USER_CANCELED, the shape
  // Firefox gives its own pause: the cancel withdraws the hand-over as
  // cancelled, and nothing starts the download again; Firefox's pause stays
  // the hold.
  // As the real browsers report them: Chromium's cancel stays marked paused.
  const chromiumCancelled = { state: "interrupted", paused: true, error: "USER_CANCELED", canResume: false } as const;
  const firefoxPaused = { ...chromiumCancelled, canResume: true, cookieStoreId: "firefox-default" } as const;
  it("withdraws the hand-over as cancelled when the user cancels the download in Chromium's list, and starts nothing", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const posted = program({
      "/api/status": running,
      "/api/show-dialog": { status: 200, body: { success: true, error: null } },
      "/api/hand-overs/:id": { status: 200, body: { id: "x", outcome: "waiting" } },
      "/api/hand-overs/:id/withdraw": { status: 200, body: { id: "x", outcome: "cancelled" } },
    });
    const d = item();
    const offered = offerDownload(d, "report.pdf");
    await vi.advanceTimersByTimeAsync(1000);
    now = chromiumCancelled;
    const delta = { id: d.id, state: { previous: "in_progress", current: "interrupted" }, error: { current: "USER_CANCELED" } };
    for (const f of changed) f(delta);
    await vi.advanceTimersByTimeAsync(closingMs + 100);
    expect(await offered).toBe(true);
    const sent = posted[0]?.body as { handover_id: string };
    expect(posted).toEqual([
      expect.objectContaining({ path: "/api/show-dialog" }),
      { path: `/api/hand-overs/${sent.handover_id}/withdraw`, body: { reason: "cancelled" } },
    ]);
    // Left as the user left it: cancelled in the list, never resumed, started again or erased.
    await vi.advanceTimersByTimeAsync(200_000);
    expect(calls).toEqual([`pause ${d.id}`]);
    expect(started).toEqual([]);
    expect(heldIn(stored)).toEqual({});
  });

  it("keeps Firefox's pause, reported as an interruption, held while the dialog waits", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const posted = program({
      "/api/status": running,
      "/api/show-dialog": { status: 200, body: { success: true, error: null } },
      "/api/hand-overs/:id": { status: 200, body: { id: "x", outcome: "waiting" } },
    });
    const d = item();
    let outcome: boolean | undefined;
    void offerDownload(d, "report.pdf").then((o) => (outcome = o));
    await vi.advanceTimersByTimeAsync(1000);
    now = firefoxPaused;
    for (const f of changed) f({ id: d.id, state: { previous: "in_progress", current: "interrupted" }, paused: { current: true } });
    await vi.advanceTimersByTimeAsync(5000);
    expect([outcome, posted.map((p) => p.path)]).toEqual([undefined, ["/api/show-dialog"]]);
    program({ "/api/hand-overs/:id": { status: 200, body: { id: "x", outcome: "taken" } } });
    await vi.advanceTimersByTimeAsync(1000);
    expect(outcome).toBe(true);
    expect(calls).toEqual([`pause ${d.id}`, `cancel ${d.id}`, `removeFile ${d.id}`, `erase ${d.id}`]);
  });

  it.each<[string, Partial<chrome.downloads.DownloadItem>, string, string[], string]>([
    ["the address names the plain file", { url: "https://files.test/t01.bin", finalUrl: "" }, "t01(1).bin", [], "t01.bin"],
    ["the address names the plain file, with a space", { url: "https://files.test/t01.bin", finalUrl: "" }, "t01 (2).bin", [], "t01.bin"],
    ["an earlier download holds the plain name", { url: "https://files.test/get?id=1", finalUrl: "" }, "t01(1).bin", ["/home/u/Downloads/t01.bin"], "t01.bin"],
    ["nothing says the counter is the browser's", { url: "https://files.test/get?id=1", finalUrl: "" }, "t01(1).bin", [], "t01(1).bin"],
    ["a name with no counter", { url: "https://files.test/t01.bin", finalUrl: "" }, "t01.bin", [], "t01.bin"],
  ])("offers Firefox's name without its counter when %s", async (_name, over, name, listed, expected) => {
    const d = item({ ...over, filename: `/home/u/Downloads/${name}` });
    for (const filename of listed) made.set(nextId, { ...item(), filename, url: "https://files.test/old" });
    expect(await withoutBrowserCounter(d, name)).toBe(expected);
  });

  it.each<[string, Partial<chrome.downloads.DownloadItem>]>([
    ["finished", { state: "complete" }],
    ["finished though paused (Chromium)", { state: "complete", paused: true, canResume: false }],
    ["failed", { state: "interrupted", paused: false, error: "NETWORK_FAILED" }],
  ])("leaves a download the browser %s first to the browser", async (_name, first) => {
    const posted = program({ "/api/status": running, "/api/show-dialog": { status: 200, body: { success: true, error: null } } });
    now = first;
    const d = item();
    expect(await offerDownload(d, "report.pdf")).toBe(false);
    expect(posted).toEqual([]);
    expect(calls).not.toContain(`removeFile ${d.id}`);
    expect(calls).not.toContain(`erase ${d.id}`);
    expect(started).toEqual([]);
  });

  it.each<[string, Partial<chrome.downloads.DownloadItem>, Record<string, unknown>]>([
    ["one the extension started", { byExtensionId: "self" }, {}],
    ["with catching off", {}, { catchDownloads: false }],
    ["a blob: address", { url: "blob:https://files.test/1", finalUrl: "blob:https://files.test/1" }, {}],
    ["under the minimum size", { totalBytes: 1000 }, { minSize: 1_048_576 }],
  ])("never touches %s", async (_name, over, settings) => {
    stored = settings;
    const posted = program({ "/api/status": running });
    expect(await offerDownload(item(over), "report.pdf")).toBe(false);
    expect(posted).toEqual([]);
    expect(calls).toEqual([]);
  });
});
