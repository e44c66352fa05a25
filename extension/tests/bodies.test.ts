import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { cookieHeader } from "../src/background/cookies";
import { parseDash } from "../src/background/dash";
import { parseHls, type HlsVariant } from "../src/background/hls";
import { batchAddresses } from "../src/background/links";
import {
  dashMedia,
  directMedia,
  hlsMasterMedia,
  mediaDownloadBody,
  stableId,
  streamBodyFor,
  variantLabel,
} from "../src/background/media-record";
import { compact } from "../src/background/program-client";

// The bodies the extension sends, recorded in fixtures/bodies/. The
// program's own reader reads the same files
// (tests/apps/desktop/server/extension_bodies_test.cpp), so a member the
// server does not take fails there.
const fixture = (name: string) => readFileSync(join(__dirname, "fixtures", name), "utf8");
const record = (name: string) => join(__dirname, "fixtures", "bodies", name);
const body = (value: unknown) => `${JSON.stringify(value, null, 2)}\n`;

const page = { tabId: 12, pageUrl: "https://video.test/watch/42", pageTitle: "Harbour at dawn: a film", cookies: "sid=abc; lang=fr" };
const master = "https://cdn.video.test/hls/master.m3u8";
const hlsAudio = parseHls(fixture("hls-master-audio.m3u8"), master) as { kind: "master"; variants: HlsVariant[] };

describe("the bodies sent to the program", () => {
  it("hands a browser download over with its address, referrer, name and cookies", async () => {
    const cookies = cookieHeader(
      [{ name: "sid", value: "abc", domain: ".files.test", hostOnly: false, path: "/", secure: true }],
      "https://dl.files.test/r/report.pdf",
      0,
    );
    const request = compact({
      url: "https://dl.files.test/r/report.pdf",
      referrer: "https://files.test/reports",
      filename: "report.pdf",
      cookies,
    });
    await expect(body(request)).toMatchFileSnapshot(record("show-dialog.json"));
  });

  it("leaves out what a link hand-over does not know", async () => {
    await expect(body(compact({ url: "https://files.test/a.zip", referrer: undefined, cookies: "" }))).toMatchFileSnapshot(
      record("show-dialog-bare.json"),
    );
  });

  it("hands the links of a page over in page order, without repeats or other schemes", async () => {
    const urls = batchAddresses([
      "https://files.test/a.zip",
      "https://files.test/b.zip#part",
      "mailto:someone@files.test",
      "https://files.test/a.zip",
      "http://mirror.test/c.iso",
      "javascript:void(0)",
      "https://files.test/b.zip",
    ]);
    expect(urls).toEqual(["https://files.test/a.zip", "https://files.test/b.zip", "http://mirror.test/c.iso"]);
    await expect(body({ urls, referrer: "https://files.test/" })).toMatchFileSnapshot(record("show-dialog-batch.json"));
  });

  // Only the master names the audio a variant plays with: the program gets
  // the master and the index of the variant in its own listing.
  it("sends an HLS master whole, with the index of the chosen variant", async () => {
    const media = hlsMasterMedia(page, master, hlsAudio.variants, 4);
    expect(media.variants.map((v) => v.label)).toEqual(["360p · 950 kbit/s", "180p · 400 kbit/s", "70 kbit/s"]);
    const request = mediaDownloadBody(media, 1)!;
    expect(request.media.master_url).toBe(master);
    expect(request.variant_index).toBe(1);
    expect(request.media.variants[1]!.url).toBe("https://cdn.video.test/hls/180p.m3u8");
    expect(request.media.id).toBe(stableId(12, master));
    await expect(body(request)).toMatchFileSnapshot(record("media-hls-master.json"));
  });

  it("sends a player's source the way the popup sends its stream", () => {
    const media = hlsMasterMedia(page, master, hlsAudio.variants, 4);
    const direct = directMedia(page, "https://cdn.video.test/files/harbour.mp4", "video/mp4");
    expect(streamBodyFor([direct, media], "https://cdn.video.test/hls/180p.m3u8")).toEqual(mediaDownloadBody(media, 1));
    expect(streamBodyFor([direct, media], master)).toEqual(mediaDownloadBody(media, 0));
    expect(streamBodyFor([direct, media], "https://cdn.video.test/files/harbour.mp4")).toBeUndefined();
  });

  it("sends a DASH manifest whole", async () => {
    const url = "https://cdn.video.test/dash/manifest.mpd";
    const request = mediaDownloadBody(dashMedia(page, url, parseDash(fixture("dash-manifest-template.mpd"))!), 0)!;
    expect(request.media.master_url).toBe(url);
    await expect(body(request)).toMatchFileSnapshot(record("media-dash.json"));
    // The other representation by its index in the program's order.
    expect(mediaDownloadBody(request.media, 1)).toEqual({ ...request, variant_index: 1 });
  });

  it("sends no representation the program refuses, nor the mark that says so", () => {
    const url = "https://cdn.video.test/dash/manifest.mpd";
    const mixed = dashMedia(page, url, {
      representations: [{ height: 720, bandwidth: 2_000_000, timeline: true }, { height: 360, bandwidth: 600_000 }],
    });
    expect(mediaDownloadBody(mixed, 0)).toBeUndefined();
    const sent = mediaDownloadBody(mixed, 1)!;
    expect(sent.variant_index).toBe(1);
    expect(JSON.stringify(sent)).not.toContain("timeline");
    expect(streamBodyFor([mixed], url)).toBeUndefined();
  });

  it("sends direct media with the index of its variant", async () => {
    const url = "https://cdn.video.test/files/harbour.mp4";
    const request = mediaDownloadBody(directMedia(page, url, "video/mp4", 5_242_880), 0)!;
    await expect(body(request)).toMatchFileSnapshot(record("media-direct.json"));
  });
});

describe("stream labels and ids", () => {
  it.each([
    [{ height: 1080, bandwidth: 5_200_000 }, "1080p · 5.2 Mbit/s"],
    [{ height: 720 }, "720p"],
    [{ bandwidth: 96_000 }, "96 kbit/s"],
    [{}, "HLS"],
  ])("labels %j as %s", (v, label) => {
    expect(variantLabel(v, "HLS")).toBe(label);
  });

  it("keeps one id per tab and address", () => {
    expect(stableId(3, master)).toBe(stableId(3, master));
    expect(stableId(3, master)).not.toBe(stableId(4, master));
    expect(stableId(3, master)).not.toBe(stableId(3, `${master}?x`));
  });
});
