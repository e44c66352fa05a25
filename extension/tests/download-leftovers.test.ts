import { beforeEach, describe, expect, it, vi } from "vitest";

// A handed-over download's last trace: Firefox lists the downloads kept in
// its history as well, Chromium only its own list. Only the handed-over
// download's own trace may go: never another download's row or history.
const calls: string[] = [];
const started = "2026-12-16T15:00:10.000Z";
const at = (iso: string, deltaMs: number) => new Date(Date.parse(iso) + deltaMs).getTime();
// Other downloads of the same address still in the browser's list.
let others: { id: number; url: string }[] = [];
let visits: { visitTime?: number }[] = [];
const api: { downloads: unknown; history?: unknown } = {
  downloads: {
    search: async (q: { id?: number; url?: string }) =>
      q.id !== undefined ? [{ id: q.id, url: `https://files.test/get?id=${q.id}`, startTime: started }] : others.filter((d) => d.url === q.url),
    erase: async (q: { id: number }) => {
      calls.push(`erase ${q.id}`);
    },
  },
};
vi.mock("../src/shared/ext", () => ({ ext: api }));
const { eraseFromBrowserLists } = await import("../src/background/download-leftovers");

const firefoxHistory = () => ({
  deleteUrl: async (d: { url: string }) => void calls.push(`history ${d.url}`),
  getVisits: async () => visits,
});

beforeEach(() => {
  calls.length = 0;
  others = [];
  visits = [];
});

describe("erasing a handed-over download from the browser's lists", () => {
  it.each<[string, () => void, boolean]>([
    ["its own visit alone: taken out of Firefox's history, where about:downloads would list it as cancelled", () => (visits = [{ visitTime: at(started, 300) }]), true],
    ["no visit recorded yet", () => (visits = []), true],
    ["a visit just before it began, its own", () => (visits = [{ visitTime: at(started, -1500) }]), true],
    [
      "an earlier download of the address still listed: its row and history stay",
      () => (others = [{ id: 3, url: "https://files.test/get?id=4" }]),
      false,
    ],
    ["an earlier visit of the address: its history stays", () => (visits = [{ visitTime: at(started, -60_000) }, { visitTime: at(started, 200) }]), false],
  ])("with %s", async (_name, arrange, historyDeleted) => {
    api.history = firefoxHistory();
    arrange();
    await eraseFromBrowserLists(4);
    expect(calls).toEqual(historyDeleted ? ["erase 4", "history https://files.test/get?id=4"] : ["erase 4"]);
  });

  it("erases it alone where the browser has no history permission (Chromium)", async () => {
    delete api.history;
    await eraseFromBrowserLists(5);
    expect(calls).toEqual(["erase 5"]);
  });
});
