import { createServer, type AddressInfo, type Socket } from "node:net";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ProgramClient, type Fetch } from "../src/background/program-client";

// What the status check makes of the program: off (nothing listens) is not
// the same as stopped or hung (the connection taken, no answer), which the
// notices then tell apart.
afterEach(() => {
  vi.useRealTimers();
});

const status = { connected: true, version: "1.0.0", active_downloads: 0, queues: 1, api: 1, features: [] };
const waitingText = "Forbidden: this extension is waiting for approval in Velmora Downloader";

describe("the program's status", () => {
  it.each<[string, Fetch, Record<string, unknown>]>([
    ["nothing listens: off", async () => Promise.reject(new TypeError("Failed to fetch")), {}],
    [
      "the request was taken and never answered: silent",
      (_input, init) =>
        new Promise((_, reject) => init?.signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError")))),
      { silent: true },
    ],
    ["it does not let this browser in: refused", async () => new Response(waitingText, { status: 403 }), { refusal: waitingText }],
    ["it answers: running", async () => new Response(JSON.stringify(status)), { status }],
  ])("reads %s", async (_name, fetchFn, expected) => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const checked = new ProgramClient(5301, fetchFn).check();
    await vi.advanceTimersByTimeAsync(1000);
    expect(await checked).toEqual(expected);
  });
});

// The browser's own fetch against real sockets: a listener that takes the
// connection and reads the request but never answers, as a stopped
// program's socket does (the kernel accepts for it), and a port where
// nothing listens.
describe("the program's status over a real socket", () => {
  it("reads a listener that never answers as silent", async () => {
    const received: string[] = [];
    const sockets: Socket[] = [];
    const server = createServer((socket) => {
      sockets.push(socket);
      socket.on("data", (data) => received.push(String(data)));
    });
    await new Promise<void>((listening) => server.listen(0, "127.0.0.1", listening));
    try {
      const { port } = server.address() as AddressInfo;
      vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
      const checked = new ProgramClient(port).check();
      await vi.waitFor(() => expect(received.join("")).toContain("POST /api/status HTTP/1.1"));
      await vi.advanceTimersByTimeAsync(1000);
      expect(await checked).toEqual({ silent: true });
    } finally {
      for (const socket of sockets) socket.destroy();
      await new Promise((closed) => server.close(closed));
    }
  });

  it("reads a port where nothing listens as off", async () => {
    // Port 1: nothing listens there, and no test's listener can take it.
    expect(await new ProgramClient(1).check()).toEqual({});
  });
});
