import { beforeEach, describe, expect, it, vi } from "vitest";

// A handed-over download's last trace: Firefox lists the downloads kept in
// its history as well, Chromium only its own list.
const calls: string[] = [];
const api: { downloads: unknown; history?: unknown } = {
  downloads: {
    search: async (q: { id: number }) => [{ id: q.id, url: `https://files.test/get?id=${q.id}` }],
    erase: async (q: { id: number }) => void calls.push(`erase ${q.id}`),
  },
};
vi.mock("../src/shared/ext", () => ({ ext: api }));
const { eraseFromBrowserLists } = await import("../src/background/download-leftovers");

beforeEach(() => {
  calls.length = 0;
});

describe("erasing a handed-over download from the browser's lists", () => {
  it("also takes its address out of Firefox's history, where about:downloads would list it as cancelled", async () => {
    api.history = { deleteUrl: async (d: { url: string }) => void calls.push(`history ${d.url}`) };
    await eraseFromBrowserLists(4);
    expect(calls).toEqual(["erase 4", "history https://files.test/get?id=4"]);
  });

  it("erases it alone where the browser has no history permission (Chromium)", async () => {
    delete api.history;
    await eraseFromBrowserLists(5);
    expect(calls).toEqual(["erase 5"]);
  });
});
