import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it, vi } from "vitest";
import { isoDuration, parseDash } from "../src/background/dash";
import { parseHls } from "../src/background/hls";
import { StreamStore } from "../src/background/stream-store";
import { readStream } from "../src/background/stream-watch";

// Made by tests/fixtures/make-fixtures.sh with ffmpeg.
const fixture = (name: string) => readFileSync(join(__dirname, "fixtures", name), "utf8");
const base = "https://cdn.test/show/";
const ctx = { tabId: 7, pageUrl: "https://site.test/watch?v=1", pageTitle: "A film", cookies: "s=1" };

function serve(files: Record<string, string>) {
  const fetchStub = vi.fn(async (url: string) => {
    const body = files[url];
    return body === undefined ? new Response("", { status: 404 }) : new Response(body, { status: 200 });
  });
  vi.stubGlobal("fetch", fetchStub);
  return fetchStub;
}

afterEach(() => vi.unstubAllGlobals());

describe("HLS playlists", () => {
  it("reads a master's variants with bandwidth, resolution and codecs, resolved against its address", () => {
    expect(parseHls(fixture("hls-master.m3u8"), `${base}master.m3u8`)).toEqual({
      kind: "master",
      variants: [
        { url: `${base}v0.m3u8`, bandwidth: 950400, width: 640, height: 360, codecs: "avc1.42c01e,mp4a.40.2" },
        { url: `${base}v1.m3u8`, bandwidth: 400400, width: 320, height: 180, codecs: "avc1.42c00d,mp4a.40.2" },
      ],
      renditions: [],
    });
  });

  it("reads the playlists of a master's renditions and I-frame streams beside its variants", () => {
    const master = parseHls(
      [
        fixture("hls-master-audio.m3u8").trimEnd(),
        '#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID="subs",NAME="en",URI="subs/en.m3u8"',
        '#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID="muxed",NAME="in the picture"',
        '#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=90000,URI="360p-iframes.m3u8"',
      ].join("\n"),
      `${base}master.m3u8`,
    );
    expect(master).toMatchObject({
      kind: "master",
      renditions: [`${base}sound.m3u8`, `${base}subs/en.m3u8`, `${base}360p-iframes.m3u8`],
    });
  });

  it("sums a media playlist's EXTINF into its duration", () => {
    expect(parseHls(fixture("hls-media-360.m3u8"), `${base}v0.m3u8`)).toEqual({ kind: "media", duration: 4 });
  });

  it("refuses a text that is not a playlist", () => {
    expect(parseHls("<html></html>", base)).toBeUndefined();
  });
});

describe("DASH manifests", () => {
  it("reads the video representations and the length, not the audio", () => {
    expect(parseDash(fixture("dash-manifest-template.mpd"))).toEqual({
      duration: 4,
      representations: [
        { bandwidth: 800000, width: 640, height: 360, codecs: "avc1.42c01e" },
        { bandwidth: 300000, width: 320, height: 180, codecs: "avc1.42c00d" },
      ],
    });
  });

  // The program refuses a Representation whose segments, or whose separate
  // audio's, a SegmentTimeline lists: ffmpeg writes one unless told not to.
  const template = '<SegmentTemplate media="$Number$.m4s" duration="2"/>';
  const timeline = '<SegmentTemplate media="$Number$.m4s"><SegmentTimeline><S d="2"/></SegmentTimeline></SegmentTemplate>';
  const video = (height: number, inside: string, codecs = "avc1") =>
    `<Representation mimeType="video/mp4" codecs="${codecs}" width="${height * 2}" height="${height}">${inside}</Representation>`;
  const audioSet = (inside: string, setLevel = "") =>
    `<AdaptationSet contentType="audio">${setLevel}<Representation mimeType="audio/mp4" bandwidth="64000">${inside}</Representation></AdaptationSet>`;
  const mpd = (...sets: string[]) => `<MPD>${sets.join("")}</MPD>`;
  it.each([
    ["ffmpeg's default manifest, a timeline everywhere", fixture("dash-manifest.mpd"), [true, true]],
    ["the same with fixed segment durations", fixture("dash-manifest-template.mpd"), [false, false]],
    ["one picture's own timeline", mpd(`<AdaptationSet>${video(720, template)}${video(360, timeline)}</AdaptationSet>`), [false, true]],
    [
      "a set's timeline, for the pictures it starts afterwards",
      mpd(`<AdaptationSet>${timeline}${video(720, "")}<Representation width="640" height="360"/></AdaptationSet>`),
      [true, true],
    ],
    [
      "the separate audio's timeline, for the pictures without their own sound",
      mpd(`<AdaptationSet>${video(720, template)}${video(360, template, "avc1,mp4a")}</AdaptationSet>`, audioSet(timeline)),
      [true, false],
    ],
    [
      "a timeline in a later audio set, which the program does not take",
      mpd(`<AdaptationSet>${video(720, template)}</AdaptationSet>`, audioSet(template), audioSet(timeline)),
      [false],
    ],
  ])("marks what the program refuses: %s", (_case, text, refused) => {
    expect(parseDash(text)!.representations.map((r) => r.timeline === true)).toEqual(refused);
  });

  it.each([
    ["PT4.0S", 4],
    ["PT1H2M3.5S", 3723.5],
    ["P1DT1S", 86401],
    ["PT", undefined],
    ["4", undefined],
  ])("reads the duration %s as %s s", (text, seconds) => {
    expect(isoDuration(text)).toBe(seconds);
  });
});

describe("reading a stream the page loaded", () => {
  it("offers a master as one stream whose variants are labelled, best first, with the first variant's length", async () => {
    serve({ [`${base}master.m3u8`]: fixture("hls-master.m3u8"), [`${base}v0.m3u8`]: fixture("hls-media-360.m3u8") });
    const found = await readStream(ctx, `${base}master.m3u8`, "hls");
    expect(found.listed).toEqual([`${base}v0.m3u8`, `${base}v1.m3u8`]);
    expect(found.media).toMatchObject({
      master_url: `${base}master.m3u8`,
      protocol: "hls",
      duration: 4,
      page_url: ctx.pageUrl,
      page_title: "A film",
      cookies: "s=1",
      referrer: ctx.pageUrl,
    });
    expect(found.media.variants.map((v) => [v.label, v.url])).toEqual([
      ["360p · 950 kbit/s", `${base}v0.m3u8`],
      ["180p · 400 kbit/s", `${base}v1.m3u8`],
    ]);
  });

  it("lists a master's variants in the program's order, by bandwidth, so an index names the same variant there", async () => {
    const master = [
      "#EXTM3U",
      "#EXT-X-STREAM-INF:BANDWIDTH=300000,RESOLUTION=1280x720",
      "wide-but-lean.m3u8",
      "#EXT-X-STREAM-INF:BANDWIDTH=900000,RESOLUTION=640x360",
      "rich.m3u8",
      "#EXT-X-STREAM-INF:BANDWIDTH=300000,RESOLUTION=320x180",
      "small.m3u8",
    ].join("\n");
    serve({ [`${base}master.m3u8`]: master });
    const found = await readStream(ctx, `${base}master.m3u8`, "hls");
    expect(found.media.variants.map((v) => v.url)).toEqual([
      `${base}rich.m3u8`,
      `${base}wide-but-lean.m3u8`,
      `${base}small.m3u8`,
    ]);
  });

  it("offers a media playlist alone as one variant of its own length", async () => {
    serve({ [`${base}v0.m3u8`]: fixture("hls-media-360.m3u8") });
    const found = await readStream(ctx, `${base}v0.m3u8`, "hls");
    expect(found.media.variants).toEqual([{ url: `${base}v0.m3u8`, label: "HLS" }]);
    expect(found.media.duration).toBe(4);
  });

  it.each([
    ["hls", "gone.m3u8"],
    ["dash", "gone.mpd"],
  ] as const)("offers a %s address it cannot fetch with one variant, its own address", async (kind, name) => {
    serve({});
    const found = await readStream(ctx, `${base}${name}`, kind);
    expect(found.media.variants).toEqual([{ url: `${base}${name}`, label: kind.toUpperCase() }]);
    expect(found.media.master_url).toBe(`${base}${name}`);
  });

  it.each([
    ["dash-manifest-template.mpd", undefined],
    ["dash-manifest.mpd", true],
  ])("offers the DASH manifest %s as one stream listing its representations", async (name, timeline) => {
    serve({ [`${base}manifest.mpd`]: fixture(name) });
    const found = await readStream(ctx, `${base}manifest.mpd`, "dash");
    expect(found.media.protocol).toBe("dash");
    expect(found.media.duration).toBe(4);
    expect(found.media.variants.map((v) => [v.label, v.timeline])).toEqual([
      ["360p · 800 kbit/s", timeline],
      ["180p · 300 kbit/s", timeline],
    ]);
  });
});

describe("the streams of a tab", () => {
  const media = (url: string, protocol: "hls" | "direct" = "hls") => ({
    id: `7-${url}`,
    page_url: ctx.pageUrl,
    master_url: url,
    protocol,
    variants: [{ url, label: "x" }],
  });

  it("looks at each address once, however many ranged pieces arrive", () => {
    const store = new StreamStore();
    expect(store.firstSight(7, ctx.pageUrl, `${base}film.mp4`)).toBe(true);
    expect(store.firstSight(7, ctx.pageUrl, `${base}film.mp4`)).toBe(false);
    expect(store.firstSight(8, ctx.pageUrl, `${base}film.mp4`)).toBe(true);
  });

  it("does not offer again a media playlist its master lists, whichever is read first", () => {
    const early = new StreamStore();
    early.add(7, ctx.pageUrl, media(`${base}v0.m3u8`));
    early.add(7, ctx.pageUrl, media(`${base}master.m3u8`), [`${base}v0.m3u8`, `${base}v1.m3u8`]);
    expect(early.media(7).map((m) => m.master_url)).toEqual([`${base}master.m3u8`]);

    const late = new StreamStore();
    late.add(7, ctx.pageUrl, media(`${base}master.m3u8`), [`${base}v0.m3u8`, `${base}v1.m3u8`]);
    expect(late.firstSight(7, ctx.pageUrl, `${base}v1.m3u8`)).toBe(false);
    expect(late.add(7, ctx.pageUrl, media(`${base}v1.m3u8`))).toBe(false);
    expect(late.media(7)).toHaveLength(1);
  });

  // A player loads the master, a variant's playlist and the playlist of the
  // audio it plays with, in any order. ffmpeg lists that audio as a variant
  // too; many masters name it only in their EXT-X-MEDIA group.
  const audioOnlyInItsGroup = fixture("hls-master-audio.m3u8").replace(/#EXT-X-STREAM-INF:[^\n]*\nsound\.m3u8\n/, "");
  it.each([
    ["the master first", ["master", "360p", "sound"]],
    ["the master last", ["360p", "sound", "master"]],
    ["the master between", ["sound", "master", "360p"]],
  ])("offers a master with separate audio as one stream, %s", async (_, order) => {
    expect(audioOnlyInItsGroup).not.toContain("\nsound.m3u8");
    serve({
      [`${base}master.m3u8`]: audioOnlyInItsGroup,
      [`${base}360p.m3u8`]: fixture("hls-media-360.m3u8"),
      [`${base}sound.m3u8`]: fixture("hls-media-360.m3u8"),
    });
    const store = new StreamStore();
    for (const name of order) {
      const url = `${base}${name}.m3u8`;
      if (!store.firstSight(7, ctx.pageUrl, url)) continue;
      const found = await readStream(ctx, url, "hls");
      store.add(7, ctx.pageUrl, found.media, found.listed);
    }
    expect(store.media(7).map((m) => m.master_url)).toEqual([`${base}master.m3u8`]);
  });

  it("forgets a tab's streams when the tab leaves the page", () => {
    const store = new StreamStore();
    store.add(7, ctx.pageUrl, media(`${base}film.mp4`, "direct"));
    expect(store.clear(7)).toBe(true);
    expect(store.media(7)).toEqual([]);
    expect(store.firstSight(7, ctx.pageUrl, `${base}film.mp4`)).toBe(true);
  });
});
