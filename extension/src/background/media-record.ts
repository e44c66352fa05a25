import type { DetectedMedia, MediaDownloadRequest, MediaProtocol, MediaVariant } from "../shared/protocol";
import type { DashManifest } from "./dash";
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

function hlsVariant(v: HlsVariant, fallback: string): MediaVariant {
  const out: MediaVariant = { url: v.url, label: variantLabel(v, fallback) };
  if (v.width) out.width = v.width;
  if (v.height) out.height = v.height;
  if (v.bandwidth) out.bandwidth = v.bandwidth;
  if (v.codecs) out.codecs = v.codecs;
  return out;
}

export function hlsMasterMedia(
  ctx: PageContext,
  url: string,
  variants: HlsVariant[],
  duration?: number,
): DetectedMedia {
  const media = base(ctx, url, "hls");
  // Best first, as the popup lists them.
  media.variants = [...variants]
    .sort((a, b) => (b.height ?? 0) - (a.height ?? 0) || (b.bandwidth ?? 0) - (a.bandwidth ?? 0))
    .map((v) => hlsVariant(v, "HLS"));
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
    .map((r) => hlsVariant({ url, ...r }, "DASH"));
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

// The body of /api/media/download for one Download button. The program
// reads variant_index for direct media only and master_url for the rest, so
// an HLS variant goes with its own media playlist as master_url; a DASH
// manifest goes whole and the program picks the representation.
export function mediaDownloadBody(media: DetectedMedia, variantIndex: number): MediaDownloadRequest | undefined {
  const variant = media.variants[variantIndex];
  if (!variant) return undefined;
  if (media.protocol === "hls") return { media: { ...media, master_url: variant.url }, variant_index: variantIndex };
  return { media, variant_index: variantIndex };
}
