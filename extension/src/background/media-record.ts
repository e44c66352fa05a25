import type { DetectedMedia, MediaDownloadRequest, MediaProtocol, MediaVariant } from "../shared/protocol";
import type { DashManifest, DashRepresentation } from "./dash";
import type { HlsVariant } from "./hls";

// "1080p · 5.2 Mbit/s": the picture height, then the bit rate.
export function variantLabel(v: { height?: number; bandwidth?: number }, fallback: string): string {
  const parts: string[] = [];
  if (v.height) parts.push(`${v.height}p`);
  if (v.bandwidth) {
    const mbit = v.bandwidth / 1_000_000;
    parts.push(mbit >= 1 ? `${mbit.toFixed(1)} Mbit/s` : `${Math.round(v.bandwidth / 1000)} kbit/s`);
  }
  return parts.length > 0 ? parts.join(" · ") : fallback;
}

// FNV-1a over UTF-16 units, 64 bits: a short id that stays the same for the
// same tab and address across the background's restarts.
export function stableId(tabId: number, url: string): string {
  let h = 0xcbf29ce484222325n;
  const text = `${tabId} ${url}`;
  for (let i = 0; i < text.length; i++) {
    h ^= BigInt(text.charCodeAt(i));
    h = (h * 0x100000001b3n) & 0xffffffffffffffffn;
  }
  return `${tabId}-${h.toString(16).padStart(16, "0")}`;
}

export function fileNameOf(url: string): string | undefined {
  try {
    const last = new URL(url).pathname.split("/").pop() ?? "";
    const name = decodeURIComponent(last);
    return name !== "" ? name : undefined;
  } catch {
    return undefined;
  }
}

export interface PageContext {
  tabId: number;
  pageUrl: string;
  pageTitle?: string;
  cookies?: string;
}

function base(ctx: PageContext, url: string, protocol: MediaProtocol): DetectedMedia {
  const media: DetectedMedia = {
    id: stableId(ctx.tabId, url),
    page_url: ctx.pageUrl,
    master_url: url,
    protocol,
    variants: [],
  };
  if (ctx.pageTitle) media.page_title = ctx.pageTitle;
  const filename = fileNameOf(url);
  if (filename) media.filename = filename;
  if (ctx.cookies) media.cookies = ctx.cookies;
  media.referrer = ctx.pageUrl;
  return media;
}

function streamVariant(v: HlsVariant | (DashRepresentation & { url: string }), fallback: string): MediaVariant {
  const out: MediaVariant = { url: v.url, label: variantLabel(v, fallback) };
  if (v.width) out.width = v.width;
  if (v.height) out.height = v.height;
  if (v.bandwidth) out.bandwidth = v.bandwidth;
  if (v.codecs) out.codecs = v.codecs;
  if ("timeline" in v && v.timeline) out.timeline = true;
  return out;
}

export function hlsMasterMedia(
  ctx: PageContext,
  url: string,
  variants: HlsVariant[],
  duration?: number,
): DetectedMedia {
  const media = base(ctx, url, "hls");
  // In the program's order, so that an index into this list names the same
  // variant there: highest bandwidth first, playlist order among equals
  // (the sort is stable).
  media.variants = [...variants]
    .sort((a, b) => (b.bandwidth ?? 0) - (a.bandwidth ?? 0))
    .map((v) => streamVariant(v, "HLS"));
  media.mime_type = "application/vnd.apple.mpegurl";
  if (duration !== undefined && duration > 0) media.duration = duration;
  return media;
}

// A media playlist on its own, or one that could not be read: one variant,
// its own address.
export function singleStreamMedia(
  ctx: PageContext,
  url: string,
  protocol: "hls" | "dash",
  duration?: number,
): DetectedMedia {
  const media = base(ctx, url, protocol);
  media.variants = [{ url, label: protocol.toUpperCase() }];
  media.mime_type = protocol === "hls" ? "application/vnd.apple.mpegurl" : "application/dash+xml";
  if (duration !== undefined && duration > 0) media.duration = duration;
  return media;
}

export function dashMedia(ctx: PageContext, url: string, manifest: DashManifest): DetectedMedia {
  if (manifest.representations.length === 0) return singleStreamMedia(ctx, url, "dash", manifest.duration);
  const media = base(ctx, url, "dash");
  media.variants = [...manifest.representations]
    .sort((a, b) => (b.height ?? 0) - (a.height ?? 0) || (b.bandwidth ?? 0) - (a.bandwidth ?? 0))
    .map((r) => streamVariant({ url, ...r }, "DASH"));
  media.mime_type = "application/dash+xml";
  if (manifest.duration !== undefined && manifest.duration > 0) media.duration = manifest.duration;
  return media;
}

export function directMedia(ctx: PageContext, url: string, mimeType: string, size?: number): DetectedMedia {
  const media = base(ctx, url, "direct");
  const label = size ? `${mimeType} · ${(size / 1_048_576).toFixed(1)} MB` : mimeType;
  const variant: MediaVariant = { url, label };
  if (mimeType.startsWith("audio/")) variant.audio_only = true;
  if (size) variant.estimated_size = size;
  media.variants = [variant];
  media.mime_type = mimeType;
  return media;
}

// The body of /api/media/download for one Download button. A stream goes
// whole, its master playlist or manifest as master_url, and the program
// takes the variant at variant_index of its own listing (the order of
// `variants`): only the master names the audio rendition a variant plays
// with, so a variant's own media playlist would be saved without sound.
// A variant the program refuses is never sent.
export function mediaDownloadBody(media: DetectedMedia, variantIndex: number): MediaDownloadRequest | undefined {
  const chosen = media.variants[variantIndex];
  if (!chosen || chosen.timeline) return undefined;
  const variants = media.variants.map(({ timeline: _mark, ...variant }) => variant);
  return { media: { ...media, variants }, variant_index: variantIndex };
}

// The stream a player's source belongs to, as the popup would hand it over:
// a master or manifest itself (its first variant, the program's default), or
// one of a master's variant playlists (that variant, with the master).
export function streamBodyFor(streams: DetectedMedia[], url: string): MediaDownloadRequest | undefined {
  for (const media of streams) {
    if (media.protocol === "direct") continue;
    if (media.master_url === url) return mediaDownloadBody(media, 0);
    const index = media.variants.findIndex((v) => v.url === url);
    if (index >= 0) return mediaDownloadBody(media, index);
  }
  return undefined;
}
