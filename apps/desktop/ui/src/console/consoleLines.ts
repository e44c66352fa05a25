import { currentLanguage } from '@/i18n/i18n';
import type { ConsoleLogEntry } from '@/stores/uiStore';

export type ConsoleFilter = 'all' | ConsoleLogEntry['level'];

/**
 * The time of day in the page's language ("21:20:42" in French), in the
 * Latin digits of every figure of the page; not the web view's own locale.
 */
export function entryTime(entry: Pick<ConsoleLogEntry, 'timestamp'>, language = currentLanguage()): string {
  return entry.timestamp.toLocaleTimeString(`${language}-u-nu-latn`);
}

/** The dictionary key of a level's shown name. */
export const levelKey = (level: ConsoleLogEntry['level']): string => `devConsole.level.${level}`;

const isObject = (value: unknown): value is object => value !== null && typeof value === 'object';

/** The data box's text: an object as JSON indented by two spaces, anything else as text. */
export function dataBlock(data: unknown): string {
  return isObject(data) ? JSON.stringify(data, null, 2) : String(data);
}

/**
 * What of an entry's data says something: an engine line without a module,
 * file, line or fields would otherwise show a block of nulls. Undefined when
 * nothing is left.
 */
export function shownData(data: unknown): unknown {
  if (data === undefined || data === null) return undefined;
  if (!isObject(data)) return data;
  const kept = Object.entries(data).filter(([, value]) => value !== null && value !== undefined && !(isObject(value) && Object.keys(value).length === 0));
  return kept.length ? Object.fromEntries(kept) : undefined;
}

/** One entry as a copied line: "[time] LEVEL message" and the data, compact. */
export function entryLine(entry: ConsoleLogEntry): string {
  const head = `[${entryTime(entry)}] ${entry.level.toUpperCase()} ${entry.message}`;
  if (entry.data === undefined) return head;
  const data: unknown = entry.data;
  return `${head} ${isObject(data) ? JSON.stringify(data) : String(data)}`;
}

export function visibleEntries(entries: readonly ConsoleLogEntry[], filter: ConsoleFilter): ConsoleLogEntry[] {
  return filter === 'all' ? [...entries] : entries.filter((e) => e.level === filter);
}

export function levelCounts(entries: readonly ConsoleLogEntry[]): { errors: number; warnings: number } {
  let errors = 0;
  let warnings = 0;
  for (const entry of entries) {
    if (entry.level === 'error') errors += 1;
    else if (entry.level === 'warn') warnings += 1;
  }
  return { errors, warnings };
}
