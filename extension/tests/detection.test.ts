import { describe, expect, it } from "vitest";
import { classifyResponse, type StreamKind } from "../src/background/detection";

const MB = 1024 * 1024;

// Addresses × content types × sizes: what the observation offers.
const cases: [string, string | undefined, string | undefined, number, string | undefined, StreamKind | undefined][] = [
  // url, content-type, content-length, status, content-range, expected
  ["https://v.test/a/master.m3u8", "application/vnd.apple.mpegurl", "512", 200, undefined, "hls"],
  ["https://v.test/a/MASTER.M3U8?token=1", "text/plain", "512", 200, undefined, "hls"],
  ["https://v.test/play?id=4", "application/x-mpegURL; charset=utf-8", "512", 200, undefined, "hls"],
  ["https://v.test/radio", "audio/mpegurl", undefined, 200, undefined, "hls"],
  ["https://v.test/m/manifest.mpd", "application/octet-stream", "900", 200, undefined, "dash"],
  ["https://v.test/m/get?f=1", "application/dash+xml", "900", 200, undefined, "dash"],
  ["https://v.test/film.mp4", "video/mp4", String(5 * MB), 200, undefined, "direct"],
  ["https://v.test/film.mp4", "video/mp4", String(MB), 200, undefined, "direct"],
  ["https://v.test/film.mp4", "video/mp4", String(MB - 1), 200, undefined, undefined],
  ["https://v.test/song.ogg", "audio/ogg", String(2 * MB), 200, undefined, "direct"],
  // A ranged piece names the whole size after the slash.
  ["https://v.test/film.webm", "video/webm", "65536", 206, "bytes 0-65535/8388608", "direct"],
  ["https://v.test/film.webm", "video/webm", "65536", 206, "bytes 0-65535/*", undefined],
  ["https://v.test/film.webm", "video/webm", undefined, 200, undefined, undefined],
  // Segments of a playlist are not streams of their own.
  ["https://v.test/seg/00001.ts", "video/mp2t", String(3 * MB), 200, undefined, undefined],
  ["https://v.test/seg/chunk-5.m4s", "video/mp4", String(3 * MB), 200, undefined, undefined],
  ["https://v.test/seg/x", "video/iso.segment", String(3 * MB), 200, undefined, undefined],
  // Neither media nor a playlist.
  ["https://v.test/page.html", "text/html", String(3 * MB), 200, undefined, undefined],
  ["https://v.test/big.zip", "application/zip", String(30 * MB), 200, undefined, undefined],
  ["https://v.test/film.mp4", "video/mp4", String(5 * MB), 404, undefined, undefined],
  ["https://v.test/film.mp4", "video/mp4", String(5 * MB), 304, undefined, undefined],
  ["blob:https://v.test/1234", "video/mp4", String(5 * MB), 200, undefined, undefined],
  ["data:video/mp4;base64,AAAA", "video/mp4", String(5 * MB), 200, undefined, undefined],
];

describe("classifyResponse", () => {
  it.each(cases)("%s (%s, %s bytes, %i, %s) → %s", (url, contentType, contentLength, statusCode, contentRange, want) => {
    expect(classifyResponse({ url, contentType, contentLength, contentRange, statusCode })).toBe(want);
  });
});
