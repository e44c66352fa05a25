import { i18n } from '@/i18n/i18n';
import { resolveLanguage } from '@/i18n/languages';

const UNIT_KEYS = ['units.byte', 'units.kilobyte', 'units.megabyte', 'units.gigabyte', 'units.terabyte'] as const;

// Every figure of the page in Latin digits, Arabic included; the decimal
// mark and the unit letters are the language's own ("644,43 Mo").
const numberFormats = new Map<string, Intl.NumberFormat>();

function numberFormat(language: string, least: number, most: number): Intl.NumberFormat {
  const key = `${language}/${least}/${most}`;
  let format = numberFormats.get(key);
  if (!format) {
    format = new Intl.NumberFormat(`${language}-u-nu-latn`, {
      minimumFractionDigits: least,
      maximumFractionDigits: most,
      useGrouping: false,
    });
    numberFormats.set(key, format);
  }
  return format;
}

function language(given?: string): string {
  return given ?? i18n.language;
}

function unitText(key: string, lng: string, values?: Record<string, unknown>): string {
  return i18n.t(key, { ...values, lng }) as string;
}

// A figure with Latin unit letters reads left to right in every language
// (its callers lay it out so). One with Arabic unit letters reads as Arabic
// does, right to left ("1.5 م.ب" with the number at the right): it stands in
// a right-to-left isolate, so a left-to-right place neither reverses it nor
// lets its numbers change sides with the units beside them.
const RIGHT_TO_LEFT_ISOLATE = '\u2067';
const POP_DIRECTIONAL_ISOLATE = '\u2069';

/** A figure built from a number and unit letters, as the language lays it out. */
export function figure(text: string, lng?: string): string {
  return resolveLanguage(language(lng)).dir === 'rtl' ? `${RIGHT_TO_LEFT_ISOLATE}${text}${POP_DIRECTIONAL_ISOLATE}` : text;
}

/** A number in the language's decimals: at most `most` of them, at least `least`. */
export function formatNumber(value: number, most = 0, least = 0, lng?: string): string {
  return numberFormat(language(lng), Math.min(least, most), most).format(value);
}

/** "KB/s" in the language's letters ("ko/s" in French): the unit of every speed limit. */
export function kilobytesPerSecondUnit(lng?: string): string {
  const l = language(lng);
  return unitText('units.perSecond', l, { size: unitText('units.kilobyte', l) });
}

/** A speed limit of whole kilobytes per second: "512 KB/s", "512 ko/s". */
export function formatKilobytesPerSecond(kb: number, lng?: string): string {
  return figure(`${formatNumber(kb, 0, 0, lng)} ${kilobytesPerSecondUnit(lng)}`, lng);
}

function bytesText(bytes: number, decimals: number, lng: string): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return `${formatNumber(0, 0, 0, lng)} ${unitText(UNIT_KEYS[0], lng)}`;
  // floor(log1024(bytes)), counted exactly (a logarithm quotient can land
  // just under a whole number at powers of 1024). Counts beyond the table
  // stay in TB and fractions stay in B.
  let k = 0;
  while (k < UNIT_KEYS.length - 1 && bytes >= 1024 ** (k + 1)) k += 1;
  const value = bytes / 1024 ** k;
  const places = Math.max(0, decimals);
  return `${formatNumber(parseFloat(value.toFixed(places)), places, 0, lng)} ${unitText(UNIT_KEYS[k], lng)}`;
}

function bytesInText(bytes: number, unit: number, decimals: number, lng: string): string {
  return `${formatNumber(bytes / 1024 ** unit, decimals, decimals, lng)} ${unitText(UNIT_KEYS[unit], lng)}`;
}

/** A byte count in its one written form: "1.5 KB", "117.74 MB" ("117,74 Mo" in French). */
export function formatBytes(bytes: number, decimals = 2, lng?: string): string {
  const l = language(lng);
  return figure(bytesText(bytes, decimals, l), l);
}

/** A byte count with a fixed number of decimals in a fixed unit (0 = B … 3 = GB). */
export function formatBytesIn(bytes: number, unit: number, decimals: number, lng?: string): string {
  const l = language(lng);
  return figure(bytesInText(bytes, unit, decimals, l), l);
}

/** A speed with a fixed number of decimals in a fixed unit: "12.0 KB/s". */
export function formatSpeedIn(bytesPerSecond: number, unit: number, decimals: number, lng?: string): string {
  const l = language(lng);
  return figure(unitText('units.perSecond', l, { size: bytesInText(bytesPerSecond, unit, decimals, l) }), l);
}

export function formatSpeed(bytesPerSecond: number, lng?: string): string {
  const l = language(lng);
  return figure(unitText('units.perSecond', l, { size: bytesText(bytesPerSecond, 2, l) }), l);
}

/** Whole seconds as "45s", "1m 0s", "25h 0m" in the language's letters; there is no day unit. */
export function durationText(whole: number, lng?: string): string {
  const l = language(lng);
  const n = (value: number) => formatNumber(value, 0, 0, l);
  if (whole < 60) return figure(unitText('units.seconds', l, { s: n(whole) }), l);
  if (whole < 3600) return figure(unitText('units.minutesSeconds', l, { m: n(Math.floor(whole / 60)), s: n(whole % 60) }), l);
  return figure(unitText('units.hoursMinutes', l, { h: n(Math.floor(whole / 3600)), m: n(Math.floor((whole % 3600) / 60)) }), l);
}

/** Remaining time: "45s", "1m 0s", "25h 0m"; there is no day unit. */
export function formatDuration(seconds: number, lng?: string): string {
  if (!Number.isFinite(seconds) || seconds < 0) return durationText(0, lng);
  return durationText(Math.floor(seconds), lng);
}
