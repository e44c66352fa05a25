// The HLS playlists the popup needs: a master's variants and the other
// playlists it names, or a media playlist's length.

export interface HlsVariant {
  url: string;
  bandwidth?: number;
  width?: number;
  height?: number;
  codecs?: string;
}

export type HlsPlaylist =
  // `renditions`: the playlists of its EXT-X-MEDIA renditions (a separate
  // audio track, subtitles) and of its I-frame streams, parts of the same
  // stream that a player loads beside the variant.
  | { kind: "master"; variants: HlsVariant[]; renditions: string[] }
  | { kind: "media"; duration: number };

// Attribute lists: KEY=value pairs, values possibly quoted with commas inside.
export function readAttributes(text: string): Map<string, string> {
  const out = new Map<string, string>();
  const re = /([A-Z0-9-]+)=("[^"]*"|[^,]*)/g;
  for (let m = re.exec(text); m; m = re.exec(text)) {
    const value = m[2]!;
    out.set(m[1]!, value.startsWith('"') ? value.slice(1, -1) : value);
  }
  return out;
}

function resolve(uri: string, base: string): string | undefined {
  try {
    return new URL(uri, base).href;
  } catch {
    return undefined;
  }
}

export function parseHls(text: string, baseUrl: string): HlsPlaylist | undefined {
  const lines = text.replace(/^\uFEFF/, "").split(/\r?\n/).map((l) => l.trim());
  if (lines[0] !== "#EXTM3U") return undefined;
  const variants: HlsVariant[] = [];
  const renditions: string[] = [];
  let duration = 0;
  let pending: Map<string, string> | undefined;
  for (const line of lines) {
    const named = /^#EXT-X-(?:MEDIA|I-FRAME-STREAM-INF):(.*)$/.exec(line);
    const namedUri = named ? readAttributes(named[1]!).get("URI") : undefined;
    const renditionUrl = namedUri ? resolve(namedUri, baseUrl) : undefined;
    if (renditionUrl && !renditions.includes(renditionUrl)) renditions.push(renditionUrl);
    if (line.startsWith("#EXT-X-STREAM-INF:")) {
      pending = readAttributes(line.slice("#EXT-X-STREAM-INF:".length));
    } else if (line.startsWith("#EXTINF:")) {
      const seconds = parseFloat(line.slice("#EXTINF:".length));
      if (Number.isFinite(seconds)) duration += seconds;
    } else if (line !== "" && !line.startsWith("#") && pending) {
      const url = resolve(line, baseUrl);
      if (url) {
        const variant: HlsVariant = { url };
        const bandwidth = Number(pending.get("BANDWIDTH"));
        if (Number.isInteger(bandwidth) && bandwidth > 0) variant.bandwidth = bandwidth;
        const size = /^(\d+)x(\d+)$/.exec(pending.get("RESOLUTION") ?? "");
        if (size) {
          variant.width = Number(size[1]);
          variant.height = Number(size[2]);
        }
        const codecs = pending.get("CODECS");
        if (codecs) variant.codecs = codecs;
        variants.push(variant);
      }
      pending = undefined;
    }
  }
  if (variants.length > 0) return { kind: "master", variants, renditions };
  return { kind: "media", duration: Math.round(duration * 1000) / 1000 };
}
