// A DASH manifest's video representations. The service worker has no
// DOMParser, so this reads the tags it needs with a small scanner.

export interface DashRepresentation {
  bandwidth?: number;
  width?: number;
  height?: number;
  codecs?: string;
  // The program refuses it: its segments, or those of the separate audio
  // that goes with it, are listed by a SegmentTimeline, which the program
  // does not read.
  timeline?: true;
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

// A Representation whose codecs name two streams carries its own sound.
const carriesOwnSound = (r: DashRepresentation) => (r.codecs ?? "").includes(",");

// Read as the program reads a manifest: a SegmentTimeline inside a
// SegmentTemplate marks the Representation it is in, or its AdaptationSet
// and every Representation that set starts afterwards. A picture without
// its own sound takes the audio Representation of the highest bandwidth in
// the first AdaptationSet holding audio, and shares that one's timeline.
export function parseDash(text: string): DashManifest | undefined {
  const tags = /<\s*(\/?)\s*([A-Za-z_:][\w:.-]*)([^>]*?)(\/?)\s*>/g;
  let sawMpd = false;
  let duration: number | undefined;
  let adaptation: Map<string, string> | undefined;
  let setTimeline = false;
  let inTemplate = false;
  let open: { timeline: boolean; rep?: DashRepresentation; audioBandwidth?: number } | undefined;
  const representations: DashRepresentation[] = [];
  // Per AdaptationSet holding audio, in order: its best audio's bandwidth and timeline.
  const audioSets: { bandwidth: number; timeline: boolean }[] = [];
  let setAudio: { bandwidth: number; timeline: boolean } | undefined;
  const closeRepresentation = () => {
    if (!open) return;
    if (open.rep && open.timeline) open.rep.timeline = true;
    if (open.audioBandwidth !== undefined && (!setAudio || open.audioBandwidth > setAudio.bandwidth)) {
      setAudio = { bandwidth: open.audioBandwidth, timeline: open.timeline };
    }
    open = undefined;
  };
  for (let m = tags.exec(text); m; m = tags.exec(text)) {
    const closing = m[1] === "/";
    const selfClosing = m[4] === "/";
    const name = m[2]!.replace(/^.*:/, "");
    const attrs = attributes(m[3]!);
    if (name === "MPD" && !closing) {
      sawMpd = true;
      duration = isoDuration(attrs.get("mediaPresentationDuration"));
    } else if (name === "AdaptationSet") {
      closeRepresentation();
      if (setAudio) audioSets.push(setAudio);
      setAudio = undefined;
      setTimeline = false;
      adaptation = closing || selfClosing ? undefined : attrs;
    } else if (name === "SegmentTemplate") {
      inTemplate = !closing && !selfClosing;
    } else if (name === "SegmentTimeline" && !closing) {
      if (!inTemplate) continue;
      if (open) open.timeline = true;
      if (adaptation) setTimeline = true;
    } else if (name === "Representation") {
      closeRepresentation();
      if (closing) continue;
      open = { timeline: setTimeline };
      const mime = attrs.get("mimeType") ?? adaptation?.get("mimeType");
      if (mime?.startsWith("audio")) open.audioBandwidth = positive(attrs.get("bandwidth")) ?? 0;
      const video = isVideo(attrs) ?? (adaptation ? isVideo(adaptation) : undefined);
      const width = positive(attrs.get("width") ?? adaptation?.get("width"));
      // A representation of unknown type with a picture size is video.
      if (!(video === false || (video === undefined && width === undefined))) {
        const rep: DashRepresentation = {};
        const bandwidth = positive(attrs.get("bandwidth"));
        if (bandwidth) rep.bandwidth = bandwidth;
        if (width) rep.width = width;
        const height = positive(attrs.get("height") ?? adaptation?.get("height"));
        if (height) rep.height = height;
        const codecs = attrs.get("codecs") ?? adaptation?.get("codecs");
        if (codecs) rep.codecs = codecs;
        representations.push(rep);
        open.rep = rep;
      }
      if (selfClosing) closeRepresentation();
    }
  }
  closeRepresentation();
  if (setAudio) audioSets.push(setAudio);
  if (!sawMpd) return undefined;
  if (audioSets[0]?.timeline) {
    for (const rep of representations) if (!carriesOwnSound(rep)) rep.timeline = true;
  }
  const manifest: DashManifest = { representations };
  if (duration !== undefined) manifest.duration = duration;
  return manifest;
}
