import { describe, expect, it } from "vitest";
import { catchVerdict, siteMatches, splitList, type CatchVerdict, type DownloadFacts } from "../src/background/filters";
import { defaultSettings, readSettings, type Settings } from "../src/shared/settings";

const MB = 1024 * 1024;
const settings: Settings = {
  ...defaultSettings,
  minSize: 2 * MB,
  skipExtensions: ["torrent", ".CRX"],
  skipSites: ["intranet.test", "*.cdn.test", "dl-*.mirror.test"],
};
const d = (f: Partial<DownloadFacts>): DownloadFacts => ({
  url: "https://files.test/a.zip",
  filename: "a.zip",
  size: 10 * MB,
  byExtension: false,
  ...f,
});

describe("which browser downloads go to the program", () => {
  it.each<[string, DownloadFacts, Partial<Settings>, CatchVerdict]>([
    ["an ordinary download", d({}), {}, "catch"],
    ["catching switched off", d({}), { catchDownloads: false }, "off"],
    ["one the extension started", d({ byExtension: true }), {}, "own"],
    ["a blob: address", d({ url: "blob:https://files.test/1" }), {}, "not-http"],
    ["a data: address", d({ url: "data:text/plain,hi" }), {}, "not-http"],
    ["a file: address", d({ url: "file:///tmp/a.zip" }), {}, "not-http"],
    ["an ftp: address", d({ url: "ftp://files.test/a.zip" }), {}, "not-http"],
    ["smaller than the minimum", d({ size: 2 * MB - 1 }), {}, "small"],
    ["exactly the minimum", d({ size: 2 * MB }), {}, "catch"],
    ["of unknown size", d({ size: undefined }), {}, "catch"],
    ["any size without a minimum", d({ size: 1 }), { minSize: 0 }, "catch"],
    ["a skipped extension", d({ filename: "b.TORRENT" }), {}, "extension"],
    ["a skipped extension written with a dot", d({ filename: "x.crx" }), {}, "extension"],
    ["a name not known yet", d({ filename: undefined }), {}, "catch"],
    ["a name without extension", d({ filename: "torrent" }), {}, "catch"],
    ["a skipped site", d({ url: "https://intranet.test/a.zip" }), {}, "site"],
    ["a skipped site's subdomain", d({ url: "https://x.intranet.test/a.zip" }), {}, "site"],
    ["a look-alike of a skipped site", d({ url: "https://myintranet.test/a.zip" }), {}, "catch"],
    ["a subdomain under *.", d({ url: "https://eu.cdn.test/a.zip" }), {}, "site"],
    ["the bare domain of *.", d({ url: "https://cdn.test/a.zip" }), {}, "catch"],
    ["a wildcard inside the host", d({ url: "http://dl-3.mirror.test/a.zip" }), {}, "site"],
  ])("%s", (_name, facts, changes, verdict) => {
    expect(catchVerdict(facts, { ...settings, ...changes })).toBe(verdict);
  });

  it("takes a pattern written as an address", () => {
    expect(siteMatches("intranet.test", "https://intranet.test/path")).toBe(true);
  });
});

describe("the options' lists and stored values", () => {
  it("splits on commas, blanks and lines, dropping repeats", () => {
    expect(splitList(" mp3, wav\nflac  mp3,,\n")).toEqual(["mp3", "wav", "flac"]);
  });

  it.each<[Record<string, unknown>, Partial<Settings>]>([
    [{}, defaultSettings],
    [{ port: 9000 }, { port: 9000 }],
    [{ port: "9001" }, { port: 9001 }],
    [{ port: 0 }, { port: 7899 }],
    [{ port: 70000 }, { port: 7899 }],
    [{ port: 80.5 }, { port: 7899 }],
    [{ catchDownloads: "no" }, { catchDownloads: true }],
    [{ minSize: -5 }, { minSize: 0 }],
    [{ skipSites: ["a.test", 3] }, { skipSites: ["a.test"] }],
  ])("reads %j from storage", (raw, want) => {
    expect(readSettings(raw)).toMatchObject(want);
  });
});
