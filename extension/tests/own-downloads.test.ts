import { describe, expect, it, vi } from "vitest";

// Chromium reports a download the extension started (onCreated) before
// downloads.download answers, and without byExtensionId: it is still the
// extension's own, never caught.
let reportedWhileStarting: boolean | undefined;
const item = (over: Partial<chrome.downloads.DownloadItem>) =>
  ({ id: 41, url: "https://files.test/a.bin", byExtensionId: undefined, ...over }) as chrome.downloads.DownloadItem;
vi.mock("../src/shared/ext", () => ({
  ext: {
    runtime: { id: "self" },
    downloads: {
      download: async () => {
        reportedWhileStarting = isOwnDownload(item({}));
        return 41;
      },
    },
  },
}));
const { isOwnDownload, startOwnDownload } = await import("../src/background/own-downloads");

describe("a download the extension started", () => {
  it("is its own when reported before the start answered, after it, and by the browser's mark", async () => {
    expect(isOwnDownload(item({}))).toBe(false);
    await startOwnDownload({ url: "https://files.test/a.bin" });
    expect(reportedWhileStarting).toBe(true);
    expect(isOwnDownload(item({}))).toBe(true);
    expect(isOwnDownload(item({ id: 42, url: "https://files.test/b.bin", byExtensionId: "self" }))).toBe(true);
    // A later click on the same address is the user's.
    expect(isOwnDownload(item({ id: 43 }))).toBe(false);
  });
});
