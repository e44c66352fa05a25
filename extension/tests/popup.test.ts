// @vitest-environment jsdom
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { DetectedMedia, MediaVariant } from "../src/shared/protocol";
import type { DownloadView, PopupRequest, PopupState } from "../src/shared/state";

// The popup as the browser opens it: its page, a port to the background
// that the test drives, and the requests its buttons send.
const sent: PopupRequest[] = [];
let reply: { ok: boolean; error?: string } = { ok: true };
let listener: ((state: PopupState) => void) | undefined;
// Each port the popup opened: what it asked and how the background drops it.
const ports: { asked: unknown[]; drop: () => void }[] = [];
// The extension's own address: Firefox gives each install its own.
const firefoxOrigin = "moz-extension://5e0c2a9d-7f41-4b6e-9a3c-1d2e3f405162/";
let origin = firefoxOrigin;
vi.mock("../src/shared/ext", () => ({
  ext: {
    i18n: {
      getMessage: (key: string, subs?: string | string[]) => (subs === undefined ? key : `${key}: ${[subs].flat().join(" ")}`),
      getUILanguage: () => "en",
    },
    tabs: { query: async () => [{ id: 3 }] },
    runtime: {
      getURL: (p: string) => `${origin}${p}`,
      connect: () => {
        const asked: unknown[] = [];
        let dropped = () => undefined as void;
        ports.push({ asked, drop: () => dropped() });
        return {
          onMessage: { addListener: (f: (s: PopupState) => void) => void (listener = f) },
          onDisconnect: { addListener: (f: () => void) => void (dropped = f) },
          postMessage: (m: unknown) => void asked.push(m),
        };
      },
      sendMessage: async (r: PopupRequest) => {
        sent.push(r);
        return reply;
      },
      openOptionsPage: async () => undefined,
    },
    storage: { local: { set: async () => undefined } },
  },
}));

const html = readFileSync(join(__dirname, "..", "src", "pages", "popup.html"), "utf8");
document.body.innerHTML = html.slice(html.indexOf("<body"), html.indexOf("</body>")).replace(/^<body[^>]*>/, "");
const { reconnectMs } = await import("../src/popup/popup");
await vi.waitFor(() => expect(listener).toBeDefined());
const push = (s: PopupState) => listener!(s);

const download = (over: Partial<DownloadView> = {}): DownloadView => ({
  id: "d1",
  filename: "big.iso",
  status: "downloading",
  downloaded: 1_000_000,
  total: 4_000_000,
  speed: 500_000,
  eta: 6,
  ...over,
});
const state = (downloads: DownloadView[]): PopupState => ({
  status: { connected: true, version: "1.0.0", active_downloads: downloads.length, queues: 1, api: 1, features: [] },
  port: 5301,
  catchDownloads: true,
  detectStreams: true,
  streams: [],
  downloads,
});
const card = (id: string) => document.querySelector<HTMLElement>(`#downloads .card[data-id="${id}"]`);
const toggle = (id: string) => card(id)!.querySelector<HTMLButtonElement>(".actions button:first-child")!;

beforeEach(() => {
  sent.length = 0;
  reply = { ok: true };
  push(state([]));
});

describe("the popup's download cards", () => {
  it("keep their buttons through progress, so a click begun before it still lands", async () => {
    push(state([download()]));
    const pause = toggle("d1");
    pause.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    push(state([download({ downloaded: 2_000_000, eta: 4 })]));
    expect(toggle("d1")).toBe(pause);
    expect(card("d1")!.querySelector(".bar")!.getAttribute("aria-valuenow")).toBe("50");
    pause.click();
    await vi.waitFor(() => expect(sent).toEqual([{ type: "control", id: "d1", action: "pause" }]));

    // Paused, the same button resumes.
    push(state([download({ status: "paused", speed: undefined, eta: undefined })]));
    expect(toggle("d1")).toBe(pause);
    expect(pause.textContent).toBe("resume");
    pause.click();
    await vi.waitFor(() => expect(sent.at(-1)).toEqual({ type: "control", id: "d1", action: "resume" }));
  });

  it("are added and removed as the list changes, the others kept", () => {
    push(state([download()]));
    const first = card("d1");
    push(state([download(), download({ id: "d2", filename: "small.zip" })]));
    expect(card("d1")).toBe(first);
    expect([...document.querySelectorAll<HTMLElement>("#downloads .card")].map((c) => c.dataset.id)).toEqual(["d1", "d2"]);
    push(state([download({ id: "d2", filename: "small.zip" })]));
    expect(card("d1")).toBeNull();
    push(state([]));
    expect(document.getElementById("downloads")!.textContent).toBe("noDownloads");
  });
});

describe("what the popup says of a download's button", () => {
  it.each([
    ["the program is away", { ok: false, error: "not-running" }, "notRunning"],
    ["the program took the request and never answered", { ok: false, error: "no-answer" }, "noAnswer"],
    ["the program refuses this browser", { ok: false, error: "refused" }, "refused"],
    ["the program refuses the action", { ok: false, error: "Download not found: d1" }, "actionFailed: Download not found: d1"],
    [
      "the engine refuses the action",
      { ok: false, error: "Invalid operation: Download is already completed" },
      "actionFailed: Download is already completed",
    ],
  ])("says so when %s", async (_name, answer, text) => {
    reply = answer;
    push(state([download()]));
    toggle("d1").click();
    await vi.waitFor(() => expect(document.getElementById("notice")!.textContent).toBe(text));
  });

  it("shows a download only once its file name is known, never by its id", () => {
    push(state([download({ id: "6f1c2a9e-0d3b-4c1e-9a57-2b8e4f0c7d11", filename: "" }), download({ id: "d2", filename: "named.zip" })]));
    expect([...document.querySelectorAll<HTMLElement>("#downloads .card")].map((c) => c.querySelector(".name")!.textContent)).toEqual([
      "named.zip",
    ]);
  });
});

describe("the popup's streams", () => {
  const stream = (variants: MediaVariant[], protocol: "hls" | "dash" = "dash"): DetectedMedia => ({
    id: "s1",
    page_url: "https://video.test/watch",
    page_title: "Harbour",
    master_url: "https://cdn.video.test/stream.mpd",
    protocol,
    variants,
  });
  const withStreams = (...streams: DetectedMedia[]) => ({ ...state([]), streams });
  const rows = () =>
    [...document.querySelectorAll<HTMLElement>("#streams .row")].map((row) => [
      row.querySelector(".label")!.textContent,
      row.querySelector("button")?.textContent ?? row.querySelector(".tag")?.textContent,
    ]);
  const url = "https://cdn.video.test/stream.mpd";

  it.each(["dash", "hls"] as const)("offer each %s variant with its own button, which sends its index", async (protocol) => {
    push(withStreams(stream([{ url, label: "720p" }, { url, label: "360p" }], protocol)));
    expect(rows()).toEqual([
      ["720p", "download"],
      ["360p", "download"],
    ]);
    document.querySelectorAll<HTMLButtonElement>("#streams .row button")[1]!.click();
    await vi.waitFor(() => expect(sent).toEqual([{ type: "media-download", tabId: 3, mediaId: "s1", variantIndex: 1 }]));
  });

  it("mark a manifest the program refuses for its segment timeline, with no button", () => {
    push(withStreams(stream([{ url, label: "720p", timeline: true }, { url, label: "360p", timeline: true }])));
    expect(rows()).toEqual([]);
    expect(document.querySelector("#streams .card")!.textContent).toContain("timelineNote");
    expect(document.querySelector("#streams button")).toBeNull();
  });

  it("mark only the variants the program refuses, and offer the others", async () => {
    push(withStreams(stream([{ url, label: "720p", timeline: true }, { url, label: "360p" }])));
    expect(rows()).toEqual([
      ["720p", "timelineVariant"],
      ["360p", "download"],
    ]);
    document.querySelector<HTMLButtonElement>("#streams .row button")!.click();
    await vi.waitFor(() => expect(sent).toEqual([{ type: "media-download", tabId: 3, mediaId: "s1", variantIndex: 1 }]));
  });
});

describe("the popup's state line", () => {
  const away = (refusal?: string): PopupState => {
    const s = state([]);
    delete s.status;
    if (refusal === silent) s.silent = true;
    else if (refusal) s.refusal = refusal;
    return s;
  };
  // Not a refusal: the program took the connection and never answered.
  const silent = "(silent)";
  // A Firefox install the program waits to let in, or denied, is named as
  // the program's notice and its Settings → Extensions list name it.
  const install = "installLabel 5e0c2a9d…";
  const waiting = "Forbidden: this extension is waiting for approval in Velmora Downloader";
  const denied = "Forbidden: this extension was denied in Velmora Downloader (Settings, Extensions)";
  const chromium = "chrome-extension://dmacgibfnglbknfddaejlfjncmijdbpn/";
  it.each([
    ["the program is away", undefined, firefoxOrigin, "notRunning", "notRunningHint portHint: 5301", ""],
    ["the program is there but does not answer", silent, firefoxOrigin, "noAnswerTitle", "noAnswerHint", ""],
    ["a Firefox install waits for the user's approval", waiting, firefoxOrigin, "refused", "refusedWaitingHint", install],
    ["the user denied it", denied, firefoxOrigin, "refused", "refusedDeniedHint", install],
    ["another refusal", "Forbidden: Origin is not Velmora Downloader's extension", firefoxOrigin, "refused", "Forbidden: Origin is not Velmora Downloader's extension", ""],
    ["Chromium, whose id is the same everywhere, is refused", waiting, chromium, "refused", "refusedWaitingHint", ""],
  ])("says so when %s", (_case, refusal, extensionOrigin, title, hint, installLine) => {
    origin = extensionOrigin;
    push(away(refusal));
    origin = firefoxOrigin;
    expect(document.getElementById("state-title")!.textContent).toBe(title);
    expect(document.getElementById("state-hint")!.textContent).toBe(hint);
    expect(document.getElementById("state")!.classList.contains("absent")).toBe(true);
    const line = document.getElementById("state-install")!;
    expect([line.hidden, line.textContent]).toEqual([installLine === "", installLine]);
    // Let in: the line goes.
    push(state([]));
    expect(line.hidden).toBe(true);
  });
});

describe("the popup's link to the background", () => {
  it("connects again when the background stopped, and asks afresh when shown again", async () => {
    vi.useFakeTimers();
    try {
      const first = ports.length;
      expect(first).toBeGreaterThan(0);
      ports.at(-1)!.drop();
      await vi.advanceTimersByTimeAsync(reconnectMs - 1);
      expect(ports).toHaveLength(first);
      await vi.advanceTimersByTimeAsync(1);
      expect(ports).toHaveLength(first + 1);
      expect(ports.at(-1)!.asked).toEqual([{ type: "watch", tabId: 3 }]);
      // The new port's states show as the first one's did.
      push(state([download({ id: "d9", filename: "after.iso" })]));
      expect(card("d9")).not.toBeNull();

      document.dispatchEvent(new Event("visibilitychange"));
      expect(ports.at(-1)!.asked).toEqual([
        { type: "watch", tabId: 3 },
        { type: "watch", tabId: 3 },
      ]);
    } finally {
      vi.useRealTimers();
    }
  });
});
