import type { Settings } from "../shared/settings";

// Whether a browser download goes to the program.

export interface DownloadFacts {
  url: string;
  filename?: string; // base name, once the browser knows it
  size?: number; // bytes, when the server said
  method?: string; // the request's, when it was seen; the program fetches with GET only
  byExtension: boolean;
}

export function isHandOverAddress(address: string): boolean {
  return /^https?:\/\//i.test(address);
}

export function extensionOf(filename: string): string {
  const dot = filename.lastIndexOf(".");
  return dot > 0 ? filename.slice(dot + 1).toLowerCase() : "";
}

// "example.com" matches the host and its subdomains; "*.example.com" only
// subdomains; a pattern with "*" elsewhere is a wildcard over the host.
export function siteMatches(host: string, pattern: string): boolean {
  const p = pattern.trim().toLowerCase().replace(/^https?:\/\//, "").replace(/\/.*$/, "");
  if (p === "") return false;
  const h = host.toLowerCase();
  if (p.startsWith("*.")) return h.endsWith(p.slice(1));
  if (p.includes("*")) {
    const re = new RegExp(`^${p.split("*").map((s) => s.replace(/[.+?^${}()|[\]\\]/g, "\\$&")).join(".*")}$`);
    return re.test(h);
  }
  return h === p || h.endsWith(`.${p}`);
}

export type CatchVerdict = "catch" | "off" | "not-http" | "not-get" | "own" | "small" | "extension" | "site";

export function catchVerdict(d: DownloadFacts, s: Settings): CatchVerdict {
  if (d.byExtension) return "own";
  if (!s.catchDownloads) return "off";
  if (!isHandOverAddress(d.url)) return "not-http";
  if (d.method !== undefined && d.method.toUpperCase() !== "GET") return "not-get";
  const host = new URL(d.url).hostname;
  if (s.skipSites.some((p) => siteMatches(host, p))) return "site";
  if (d.filename !== undefined) {
    const ext = extensionOf(d.filename);
    const skipped = s.skipExtensions.map((e) => e.trim().replace(/^\./, "").toLowerCase());
    if (ext !== "" && skipped.includes(ext)) return "extension";
  }
  if (s.minSize > 0 && d.size !== undefined && d.size >= 0 && d.size < s.minSize) return "small";
  return "catch";
}

// The options page's list fields: commas, spaces or lines between items.
export function splitList(text: string): string[] {
  const seen = new Set<string>();
  return text
    .split(/[\s,]+/)
    .map((t) => t.trim())
    .filter((t) => t !== "" && !seen.has(t) && (seen.add(t), true));
}
