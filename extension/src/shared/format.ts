// Sizes, speeds and times as the popup shows them, in the browser's language.
// The unit names come from the language's messages ("Mo" in French).
export const englishUnits = ["B", "KB", "MB", "GB", "TB"] as const;

export function formatBytes(bytes: number, locale?: string, units: readonly string[] = englishUnits): string {
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit++;
  }
  const digits = unit === 0 || value >= 100 ? 0 : 1;
  return `${new Intl.NumberFormat(locale, { maximumFractionDigits: digits, minimumFractionDigits: digits }).format(value)} ${units[unit]}`;
}

export function formatDuration(seconds: number, locale?: string): string {
  const s = Math.max(0, Math.round(seconds));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const rest = s % 60;
  const nf = new Intl.NumberFormat(locale, { minimumIntegerDigits: 2 });
  const n = new Intl.NumberFormat(locale);
  return h > 0 ? `${n.format(h)}:${nf.format(m)}:${nf.format(rest)}` : `${n.format(m)}:${nf.format(rest)}`;
}
