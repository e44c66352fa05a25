import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { callTimeoutMs, ProgramClient } from "../src/background/program-client";
import { applyEvent, followStoredPort, ProgramLink, reconnectDelayMs, refreshAgainMs } from "../src/background/program-link";
import type { DownloadView } from "../src/shared/state";

class FakeSocket {
  static made: FakeSocket[] = [];
  readyState = 0;
  sent: string[] = [];
  onopen: (() => void) | null = null;
  onmessage: ((m: { data: unknown }) => void) | null = null;
  onclose: ((c: { code: number }) => void) | null = null;
  onerror: (() => void) | null = null;
  constructor(public url: string) {
    FakeSocket.made.push(this);
  }
  send(text: string) {
    this.sent.push(text);
  }
  close() {
    this.readyState = 3;
  }
  open() {
    this.readyState = 1;
    this.onopen?.();
  }
  drop(code: number) {
    this.readyState = 3;
    this.onclose?.({ code });
  }
}

const status = { connected: true, version: "1.0.0", active_downloads: 1, queues: 1, api: 1, features: [] };
const record = { id: "d1", filename: "a.iso", size: 100, downloaded: 10, status: "downloading", error: null, created_at: "" };

const waitingText = "Forbidden: this extension is waiting for approval in Velmora Downloader";
const deniedText = "Forbidden: this extension was denied in Velmora Downloader (Settings, Extensions)";
let refusing = false;
let statusFailures = 0;
let away = false;
// Takes the connection and never answers (a program stopped or hung).
let silent = false;
// Refused from this call on (the user revoked the install meanwhile).
let refusingFrom = "";
let records = [record];

// The program; while `refusing`, it answers as to a Firefox install the user
// has not allowed yet.
function answering(port: number, calls: string[]) {
  return new ProgramClient(port, async (input, init) => {
    const url = String(input);
    calls.push(`${init?.method ?? "GET"} ${url}`);
    if (away) throw new TypeError("Failed to fetch");
    if (silent) {
      return new Promise<Response>((_resolve, reject) => {
        init?.signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError")));
      });
    }
    if (refusingFrom && url.endsWith(refusingFrom)) refusing = true;
    if (refusing) return new Response(refusingFrom ? deniedText : waitingText, { status: 403 });
    if (url.endsWith("/api/status") && statusFailures > 0) {
      statusFailures--;
      throw new TypeError("Failed to fetch");
    }
    const body = url.endsWith("/api/status")
      ? status
      : url.endsWith("/api/downloads")
        ? records
        : { success: true, error: null };
    return new Response(JSON.stringify(body), { status: 200 });
  });
}

describe("the link to the program", () => {
  let calls: string[];
  let link: ProgramLink;
  let changes: number;

  beforeEach(() => {
    vi.useFakeTimers();
    refusing = false;
    statusFailures = 0;
    away = false;
    silent = false;
    refusingFrom = "";
    records = [record];
    FakeSocket.made = [];
    calls = [];
    changes = 0;
    link = new ProgramLink({
      port: 7899,
      onChange: () => changes++,
      socketFactory: (url) => new FakeSocket(url) as unknown as WebSocket,
      client: (port) => answering(port, calls),
      timers: { setTimeout, clearTimeout: (h) => clearTimeout(h as never), setInterval, clearInterval: (h) => clearInterval(h as never) },
    });
  });
  afterEach(() => vi.useRealTimers());

  const last = () => FakeSocket.made[FakeSocket.made.length - 1]!;

  // A program that comes back is found within seconds; one that refuses this
  // extension is asked less often.
  it("waits 1, 2, 4, 4 … s between attempts (30 s at most while refused), and starts over once connected", async () => {
    expect([0, 1, 2, 3, 4, 5, 6, 9].map((a) => reconnectDelayMs(a))).toEqual([1, 2, 4, 4, 4, 4, 4, 4].map((s) => s * 1000));
    expect([0, 1, 2, 3, 4, 5, 6, 9].map((a) => reconnectDelayMs(a, true))).toEqual(
      [1, 2, 4, 8, 16, 30, 30, 30].map((s) => s * 1000),
    );
    link.ensure();
    for (const wait of [1000, 2000, 4000, 4000, 4000]) {
      last().drop(1006);
      const before = FakeSocket.made.length;
      await vi.advanceTimersByTimeAsync(wait - 1);
      expect(FakeSocket.made.length).toBe(before);
      await vi.advanceTimersByTimeAsync(1);
      expect(FakeSocket.made.length).toBe(before + 1);
    }
    last().open();
    last().drop(1006);
    await vi.advanceTimersByTimeAsync(1000);
    expect(FakeSocket.made).toHaveLength(7);
  });

  // The program was away long enough for the back-off to grow; the user
  // opens the popup, then starts the program while looking at it.
  it("connects when a popup opens and then tries every second while it stays open", async () => {
    away = true;
    link.ensure();
    for (let i = 0; i < 6; i++) {
      last().drop(1006);
      await vi.advanceTimersByTimeAsync(reconnectDelayMs(i));
    }
    last().drop(1006);
    const before = FakeSocket.made.length;
    link.setWatched(true);
    expect(FakeSocket.made.length).toBe(before + 1);
    for (let i = 0; i < 3; i++) {
      last().drop(1006);
      await vi.advanceTimersByTimeAsync(1000);
      expect(FakeSocket.made.length).toBe(before + 2 + i);
    }
    // The program is back: the next attempt, a second later, opens.
    away = false;
    last().drop(1006);
    await vi.advanceTimersByTimeAsync(1000);
    last().open();
    await vi.advanceTimersByTimeAsync(0);
    expect(link.status?.version).toBe("1.0.0");
    // The popup closed: the link backs off as before.
    link.setWatched(false);
    last().drop(1006);
    await vi.advanceTimersByTimeAsync(1000);
    last().drop(1006);
    const afterClose = FakeSocket.made.length;
    await vi.advanceTimersByTimeAsync(1999);
    expect(FakeSocket.made.length).toBe(afterClose);
    await vi.advanceTimersByTimeAsync(1);
    expect(FakeSocket.made.length).toBe(afterClose + 1);
  });

  // By POST: a browser sends the extension's Origin, by which the program
  // knows its own extension, on a POST but not on a GET.
  it("asks 127.0.0.1 on the stored port by POST, never localhost", async () => {
    link.ensure();
    expect(last().url).toBe("ws://127.0.0.1:7899/ws");
    last().open();
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toEqual(["POST http://127.0.0.1:7899/api/status", "POST http://127.0.0.1:7899/api/downloads"]);
  });

  it("says why the program refuses it until the program lets it in", async () => {
    refusing = true;
    link.ensure();
    last().drop(1006); // the refused handshake: the socket never opened
    await vi.advanceTimersByTimeAsync(0);
    expect(link.refusal).toBe(waitingText);
    expect(link.status).toBeUndefined();
    refusing = false;
    await vi.advanceTimersByTimeAsync(1000);
    last().open();
    await vi.advanceTimersByTimeAsync(0);
    expect(link.refusal).toBeUndefined();
    expect(link.status?.version).toBe("1.0.0");
  });

  // A revoke closes the socket the program had let in; the program is
  // there and refuses, which is not the same as not running.
  it("says the program refused it when the program closes an open socket on a revoke", async () => {
    link.ensure();
    last().open();
    await vi.advanceTimersByTimeAsync(0);
    refusingFrom = "/api/status";
    last().drop(1008);
    await vi.advanceTimersByTimeAsync(0);
    expect([link.status, link.refusal, link.downloads.size]).toEqual([undefined, deniedText, 0]);
  });

  it("looks up the name of a download an event names only by id, and lets the socket go once refused", async () => {
    link.ensure();
    last().open();
    await vi.advanceTimersByTimeAsync(0);
    records = [record, { ...record, id: "d2", filename: "b.zip" }];
    calls.length = 0;
    for (const downloaded of [1, 2, 3]) {
      last().onmessage?.({ data: `{"type":"progress","id":"d2","downloaded":${downloaded},"speed":1}` });
    }
    await vi.advanceTimersByTimeAsync(0);
    // One lookup for the three events.
    expect(calls).toEqual(["POST http://127.0.0.1:7899/api/status", "POST http://127.0.0.1:7899/api/downloads"]);
    expect(link.downloads.get("d2")?.filename).toBe("b.zip");

    // A program that refuses it now (and kept the socket) names nothing more.
    const socket = last();
    refusingFrom = "/api/status";
    socket.onmessage?.({ data: '{"type":"progress","id":"d3","downloaded":1,"speed":1}' });
    await vi.advanceTimersByTimeAsync(0);
    expect([link.status, link.refusal, link.downloads.size, socket.readyState]).toEqual([undefined, deniedText, 0, 3]);
  });

  it.each<[string, () => void, { ok: boolean; error?: string }]>([
    ["the program answers", () => undefined, { ok: true }],
    ["the program is away", () => void (away = true), { ok: false, error: "not-running" }],
    ["the program refuses this install", () => void (refusing = true), { ok: false, error: "refused" }],
    ["the install is revoked between the status and the pause", () => void (refusingFrom = "/pause"), { ok: false, error: "refused" }],
  ])("answers a popup's pause when %s", async (_name, arrange, expected) => {
    link.ensure();
    last().open();
    await vi.advanceTimersByTimeAsync(0);
    arrange();
    expect(await link.request((client) => client.control("d1", "pause"))).toEqual(expected);
    expect(link.refusal !== undefined).toBe(expected.error === "refused");
  });

  // A program that took the request and never answers is there, stopped
  // or hung: the popup says it did not answer, not that it is off.
  it("tells a program that does not answer from one that is away", async () => {
    link.ensure();
    last().open();
    await vi.advanceTimersByTimeAsync(0);
    silent = true;
    const pause = link.request((client) => client.control("d1", "pause"));
    await vi.advanceTimersByTimeAsync(callTimeoutMs);
    expect(await pause).toEqual({ ok: false, error: "no-answer" });
    const refreshed = link.refresh();
    await vi.advanceTimersByTimeAsync(callTimeoutMs);
    await refreshed;
    expect([link.status, link.refusal, link.silent]).toEqual([undefined, undefined, true]);
    silent = false;
    away = true;
    await link.refresh();
    expect([link.status, link.silent]).toEqual([undefined, false]);
  });

  it("asks for the status again while its socket is open and the status did not come", async () => {
    statusFailures = 2;
    link.ensure();
    last().open();
    await vi.advanceTimersByTimeAsync(0);
    expect(link.status).toBeUndefined();
    await vi.advanceTimersByTimeAsync(refreshAgainMs);
    expect(link.status).toBeUndefined();
    await vi.advanceTimersByTimeAsync(refreshAgainMs);
    expect(link.status?.version).toBe("1.0.0");
    expect(link.downloads.size).toBe(1);
    // Once it came, nothing more is asked.
    calls.length = 0;
    await vi.advanceTimersByTimeAsync(10 * refreshAgainMs);
    expect(calls).toEqual([]);
  });

  it("sends ping every 20 s while connected", async () => {
    link.ensure();
    last().open();
    await vi.advanceTimersByTimeAsync(59_999);
    expect(last().sent).toEqual(["ping", "ping"]);
    await vi.advanceTimersByTimeAsync(1);
    expect(last().sent).toHaveLength(3);
  });

  it("refreshes from the queries after a close for lag, and reconnects", async () => {
    link.ensure();
    last().open();
    await vi.advanceTimersByTimeAsync(0);
    calls.length = 0;
    last().drop(1013);
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toEqual(["POST http://127.0.0.1:7899/api/status", "POST http://127.0.0.1:7899/api/downloads"]);
    expect(link.status?.version).toBe("1.0.0");
    await vi.advanceTimersByTimeAsync(1000);
    expect(FakeSocket.made).toHaveLength(2);
  });

  it("forgets the program's state when the connection drops", async () => {
    link.ensure();
    last().open();
    await vi.advanceTimersByTimeAsync(0);
    expect(link.downloads.size).toBe(1);
    last().drop(1006);
    expect(link.status).toBeUndefined();
    expect(link.downloads.size).toBe(0);
  });

  it("reconnects at once on a new port, dropping the old socket", () => {
    link.ensure();
    const old = last();
    old.open();
    link.setPort(9123);
    expect(old.readyState).toBe(3);
    expect(last().url).toBe("ws://127.0.0.1:9123/ws");
    old.drop(1000); // the old socket's late close changes nothing
    expect(FakeSocket.made).toHaveLength(2);
  });

  it("follows progress and status events", async () => {
    link.ensure();
    last().open();
    await vi.advanceTimersByTimeAsync(0);
    const before = changes;
    last().onmessage?.({ data: '{"type":"progress","id":"d1","downloaded":60,"total":100,"speed":2048,"eta":20}' });
    last().onmessage?.({ data: '"pong"' });
    expect(changes).toBe(before + 1);
    expect(link.downloads.get("d1")).toMatchObject({ downloaded: 60, speed: 2048, eta: 20, filename: "a.iso" });
  });
});

describe("the stored port", () => {
  it("applies the newest read, whatever order the reads end in", async () => {
    // A wake reads the default port; the test (or the options page) stores
    // another meanwhile, and that change's read ends first.
    const answers: ((port: number) => void)[] = [];
    const applied: number[] = [];
    const follow = followStoredPort(
      () => new Promise<number>((resolve) => answers.push(resolve)),
      (port) => applied.push(port),
    );
    const wake = follow();
    const change = follow();
    answers[1]!(41303);
    await change;
    answers[0]!(7899);
    await wake;
    expect(applied).toEqual([41303]);
  });
});

describe("events applied to the active downloads", () => {
  const start = (): Map<string, DownloadView> =>
    new Map([["d1", { id: "d1", filename: "a.iso", status: "downloading", downloaded: 5, speed: 9, eta: 3 }]]);

  it.each<[string, object, DownloadView | undefined]>([
    ["progress without eta", { type: "progress", id: "d1", downloaded: 7, speed: 4 }, { id: "d1", filename: "a.iso", status: "downloading", downloaded: 7, speed: 4 }],
    ["paused", { type: "status_changed", id: "d1", status: "paused" }, { id: "d1", filename: "a.iso", status: "paused", downloaded: 5 }],
    ["completed", { type: "status_changed", id: "d1", status: "completed" }, undefined],
    ["cancelled", { type: "status_changed", id: "d1", status: "cancelled" }, undefined],
    ["failed", { type: "status_changed", id: "d1", status: "failed", message: "404" }, undefined],
  ])("%s", (_name, event, want) => {
    const list = start();
    applyEvent(list, event as never);
    expect(list.get("d1")).toEqual(want);
  });

  it("adds a new download under its file name", () => {
    const list = start();
    applyEvent(list, { type: "download_added", id: "d2", total: 50, status: "pending", message: "b.zip" });
    expect(list.get("d2")).toEqual({ id: "d2", filename: "b.zip", status: "pending", downloaded: 0, total: 50 });
  });
});
