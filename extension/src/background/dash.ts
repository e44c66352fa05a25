// A DASH manifest's video representations. The service worker has no
// DOMParser, so this reads the tags it needs with a small scanner.

export interface DashRepresentation {
  bandwidth?: number;
  width?: number;
  height?: number;
  codecs?: string;
}

export interface DashManifest {
  duration?: number;
  representations: DashRepresentation[];
}

function attributes(text: string): Map<string, string> {
  const out = new Map<string, string>();
  const re = /([A-Za-z_:][\w:.-]*)\s*=\s*("([^"]*)"|'([^']*)')/g;
  for (let m = re.exec(text); m; m = re.exec(text)) out.set(m[1]!, m[3] ?? m[4] ?? "");
  return out;
}

// ISO 8601 durations as MPDs write them: PT1H2M3.5S, P1DT2H.
export function isoDuration(text: string | undefined): number | undefined {
  const m = /^P(?:(\d+(?:\.\d+)?)D)?(?:T(?:(\d+(?:\.\d+)?)H)?(?:(\d+(?:\.\d+)?)M)?(?:(\d+(?:\.\d+)?)S)?)?$/.exec(
    (text ?? "").trim(),
  );
  if (!m || (text ?? "").trim() === "P" || (text ?? "").trim().endsWith("T")) return undefined;
  const [d, h, min, s] = [m[1], m[2], m[3], m[4]].map((v) => (v ? Number(v) : 0));
  return d! * 86400 + h! * 3600 + min! * 60 + s!;
}

function positive(value: string | undefined): number | undefined {
  const n = Number(value);
  return value !== undefined && Number.isInteger(n) && n > 0 ? n : undefined;
}

function isVideo(attrs: Map<string, string>): boolean | undefined {
  const type = attrs.get("contentType") ?? attrs.get("mimeType")?.split("/")[0];
  return type === undefined ? undefined : type === "video";
}

export function parseDash(text: string): DashManifest | undefined {
  const tags = /<\s*(\/?)\s*([A-Za-z_:][\w:.-]*)([^>]*?)(\/?)\s*>/g;
  let sawMpd = false;
  let duration: number | undefined;
  let adaptation: Map<string, string> | undefined;
  const representations: DashRepresentation[] = [];
  for (let m = tags.exec(text); m; m = tags.exec(text)) {
    const closing = m[1] === "/";
    const name = m[2]!.replace(/^.*:/, "");
    const attrs = attributes(m[3]!);
    if (name === "MPD" && !closing) {
      sawMpd = true;
      duration = isoDuration(attrs.get("mediaPresentationDuration"));
    } else if (name === "AdaptationSet") {
      adaptation = closing ? undefined : attrs;
      if (m[4] === "/") adaptation = undefined;
    } else if (name === "Representation" && !closing) {
      const video = isVideo(attrs) ?? (adaptation ? isVideo(adaptation) : undefined);
      const width = positive(attrs.get("width") ?? adaptation?.get("width"));
      // A representation of unknown type with a picture size is video.
      if (video === false || (video === undefined && width === undefined)) continue;
      const rep: DashRepresentation = {};
      const bandwidth = positive(attrs.get("bandwidth"));
      if (bandwidth) rep.bandwidth = bandwidth;
      if (width) rep.width = width;
      const height = positive(attrs.get("height") ?? adaptation?.get("height"));
      if (height) rep.height = height;
      const codecs = attrs.get("codecs") ?? adaptation?.get("codecs");
      if (codecs) rep.codecs = codecs;
      representations.push(rep);
    }
  }
  if (!sawMpd) return undefined;
  const manifest: DashManifest = { representations };
  if (duration !== undefined) manifest.duration = duration;
  return manifest;
}
