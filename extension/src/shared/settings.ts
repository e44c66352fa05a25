import { ext } from "./ext";

// Kept in storage.local under these keys; a test may set `port` before the
// background's first call.
export interface Settings {
  port: number;
  catchDownloads: boolean;
  minSize: number; // bytes; 0 catches every size
  skipExtensions: string[]; // lower case, without dots
  skipSites: string[]; // host patterns: "example.com" or "*.example.com"
  detectStreams: boolean;
}

export const defaultPort = 7899;

export const defaultSettings: Settings = {
  port: defaultPort,
  catchDownloads: true,
  minSize: 0,
  skipExtensions: [],
  skipSites: [],
  detectStreams: true,
};

export const settingKeys = Object.keys(defaultSettings) as (keyof Settings)[];

function textList(value: unknown): string[] | undefined {
  if (!Array.isArray(value)) return undefined;
  return value.filter((v): v is string => typeof v === "string");
}

export function validPort(value: unknown): number | undefined {
  const n = typeof value === "string" && value.trim() !== "" ? Number(value) : value;
  return typeof n === "number" && Number.isInteger(n) && n >= 1 && n <= 65535 ? n : undefined;
}

// Whatever storage holds (another version's values, a hand-edited key) reads
// as a whole, valid record.
export function readSettings(raw: Record<string, unknown>): Settings {
  const bool = (v: unknown, d: boolean) => (typeof v === "boolean" ? v : d);
  const minSize = raw.minSize;
  return {
    port: validPort(raw.port) ?? defaultPort,
    catchDownloads: bool(raw.catchDownloads, defaultSettings.catchDownloads),
    minSize:
      typeof minSize === "number" && Number.isFinite(minSize) && minSize > 0
        ? Math.floor(minSize)
        : 0,
    skipExtensions: textList(raw.skipExtensions) ?? [],
    skipSites: textList(raw.skipSites) ?? [],
    detectStreams: bool(raw.detectStreams, defaultSettings.detectStreams),
  };
}

export async function loadSettings(): Promise<Settings> {
  return readSettings(await ext.storage.local.get(settingKeys));
}
