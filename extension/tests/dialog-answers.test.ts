import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { handOver, onUnansweredWithdrawal } from "../src/background/held-downloads";
import { ProgramClient } from "../src/background/program-client";

// The hand-over's first call through the real client and fetch, against a
// loopback server that answers /api/show-dialog as each case says. A request
// the program read but never answered (its connection closed, or an empty or
// cut answer) may still have opened the dialog: the browser keeps the
// download and withdraws the hand-over.
type ShowDialog = (response: ServerResponse) => void;
let showDialog: ShowDialog = () => undefined;
let withdrawals: string[] = [];
let server: Server;
let port = 0;

beforeAll(async () => {
  server = createServer((request: IncomingMessage, response: ServerResponse) => {
    request.resume();
    request.on("end", () => {
      const url = request.url ?? "";
      if (url === "/api/show-dialog") return showDialog(response);
      const withdrawn = /^\/api\/hand-overs\/([^/]+)\/withdraw$/.exec(url);
      if (withdrawn) withdrawals.push(decodeURIComponent(withdrawn[1]!));
      response.setHeader("Content-Type", "application/json");
      response.end(JSON.stringify({ id: withdrawn?.[1] ?? "", outcome: "given back" }));
    });
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  port = (server.address() as AddressInfo).port;
});
afterAll(() => new Promise<void>((resolve) => server.close(() => resolve())));

const owed: string[] = [];
beforeEach(() => {
  withdrawals = [];
  owed.length = 0;
  onUnansweredWithdrawal((id) => owed.push(id));
});

const json = (body: string, status = 200) => (response: ServerResponse) => {
  response.writeHead(status, { "Content-Type": "application/json" });
  response.end(body);
};
const limits = { answerMs: 2_000, holdMs: 60_000, pollMs: 1_000 };
const offer = () => handOver(new ProgramClient(port).handOvers, { url: "https://files.test/a.bin" }, limits, undefined, () => "h-1");

describe("an answer to the hand-over that is none", () => {
  it.each<[string, ShowDialog]>([
    ["the connection closed with nothing said", (response) => response.socket?.destroy()],
    ["an empty answer", json("")],
    ["an answer cut short", (response) => {
      response.writeHead(200, { "Content-Type": "application/json", "Content-Length": "60" });
      response.write('{"success":tr');
      setTimeout(() => response.socket?.destroy(), 10);
    }],
    ["an answer that is not the program's record", json("null")],
  ])("gives the download back and withdraws it after %s", async (_name, answer) => {
    showDialog = answer;
    expect(await offer()).toBe("given back");
    expect(withdrawals).toEqual(["h-1"]);
    expect(owed).toEqual([]);
  });

  it("gives the download back without withdrawing what the program refused in words", async () => {
    showDialog = json('{"success":false,"error":"Failed to open dialog: no page"}');
    expect(await offer()).toBe("given back");
    expect(withdrawals).toEqual([]);
  });
});
