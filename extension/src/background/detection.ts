// Which observed responses are streams worth offering. The observation sees
// headers only; playlists and manifests are fetched afterwards.

export type StreamKind = "hls" | "dash" | "direct";

export const directMediaMinBytes = 1024 * 1024;

const hlsTypes = new Set(["application/vnd.apple.mpegurl", "application/x-mpegurl", "audio/mpegurl"]);
const dashTypes = new Set(["application/dash+xml"]);
// Pieces of a stream, not a stream: a playlist's segments are video/* too.
const segmentTypes = new Set(["video/mp2t", "video/iso.segment", "audio/iso.segment"]);
const segmentEndings = [".ts", ".m4s", ".m4f", ".cmfv", ".cmfa", ".aac"];

export interface ObservedResponse {
  url: string;
  contentType?: string;
  contentLength?: string;
  contentRange?: string;
  statusCode: number;
}

function pathOf(url: URL): string {
  return url.pathname.toLowerCase();
}

// The media type without parameters, lower case.
export function mediaType(header: string | undefined): string {
  return (header ?? "").split(";")[0]!.trim().toLowerCase();
}

// The whole resource's size: a ranged answer names it after the slash.
export function resourceSize(r: ObservedResponse): number | undefined {
  const range = /\/\s*(\d+)\s*$/.exec(r.contentRange ?? "");
  if (range) return Number(range[1]);
  if (r.statusCode === 206) return undefined;
  const length = (r.contentLength ?? "").trim();
  return /^\d+$/.test(length) ? Number(length) : undefined;
}

export function classifyResponse(r: ObservedResponse): StreamKind | undefined {
  let url: URL;
  try {
    url = new URL(r.url);
  } catch {
    return undefined;
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") return undefined;
  if (r.statusCode < 200 || r.statusCode >= 300) return undefined;
  const type = mediaType(r.contentType);
  const path = pathOf(url);
  if (hlsTypes.has(type) || path.endsWith(".m3u8")) return "hls";
  if (dashTypes.has(type) || path.endsWith(".mpd")) return "dash";
  if (!type.startsWith("video/") && !type.startsWith("audio/")) return undefined;
  if (segmentTypes.has(type) || segmentEndings.some((e) => path.endsWith(e))) return undefined;
  const size = resourceSize(r);
  return size !== undefined && size >= directMediaMinBytes ? "direct" : undefined;
}

export function headerValue(
  headers: { name: string; value?: string }[] | undefined,
  name: string,
): string | undefined {
  const lower = name.toLowerCase();
  return headers?.find((h) => h.name.toLowerCase() === lower)?.value;
}
