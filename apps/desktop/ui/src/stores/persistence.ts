import type { PersistStorage, StorageValue } from 'zustand/middleware';

// One local-storage wrapper for every persisted store. Entries are the JSON
// text {"state": …, "version": 0}; Maps are written as arrays of pairs and
// Sets as arrays, and each store rebuilds them in its own merge.

export const STORE_VERSION = 0;

let suspended = false;

/** Makes every later write a no-op (the reset of the page data relies on it). */
export function suspendPersistence(): void {
  suspended = true;
}

/** Lets tests start from a writable page again. */
export function resumePersistence(): void {
  suspended = false;
}

function storage(): Storage | null {
  try {
    return typeof window === 'undefined' ? null : window.localStorage;
  } catch {
    return null;
  }
}

/**
 * The state with its own Map and Set fields as arrays (the stores keep them
 * nowhere deeper). Stringified without a replacer: one called for every
 * value of a thousand records doubled the time of the downloads' write.
 */
function plainFields(state: unknown): unknown {
  if (state === null || typeof state !== 'object' || Array.isArray(state)) return state;
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(state))
    out[key] = value instanceof Map ? [...value.entries()] : value instanceof Set ? [...value.values()] : value;
  return out;
}

/**
 * The stored entry, or null when it is absent, not JSON, not an object, or of
 * another numeric version. A non-numeric version reads as version 0.
 */
export function readEntry(name: string): StorageValue<unknown> | null {
  let text: string | null;
  try {
    text = storage()?.getItem(name) ?? null;
  } catch {
    return null;
  }
  if (!text) return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return null;
  }
  if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) return null;
  const entry = parsed as { state?: unknown; version?: unknown };
  if (typeof entry.version === 'number' && entry.version !== STORE_VERSION) return null;
  return { state: entry.state, version: STORE_VERSION };
}

export function writeEntry(name: string, state: unknown): void {
  if (suspended) return;
  try {
    storage()?.setItem(name, JSON.stringify({ state: plainFields(state), version: STORE_VERSION }));
  } catch {
    // A full or refused storage leaves the stores working in memory.
  }
}

export const pageStorage: PersistStorage<unknown> = {
  getItem: (name) => readEntry(name),
  setItem: (name, value) => writeEntry(name, value.state),
  removeItem: (name) => {
    try {
      storage()?.removeItem(name);
    } catch {
      // Nothing to remove from a storage that cannot be used.
    }
  },
};

/** The stored state as an object of fields, or an empty object. */
export function storedFields(persisted: unknown): Record<string, unknown> {
  return persisted !== null && typeof persisted === 'object' && !Array.isArray(persisted)
    ? (persisted as Record<string, unknown>)
    : {};
}

/** Pairs of [text, object] from an array of pairs or a plain object's own entries. */
export function pairsOf<T>(value: unknown): Array<[string, T]> {
  const entries: unknown[] = Array.isArray(value)
    ? value
    : value !== null && typeof value === 'object'
      ? Object.entries(value as Record<string, unknown>)
      : [];
  return entries.filter(
    (pair): pair is [string, T] =>
      Array.isArray(pair) &&
      pair.length === 2 &&
      typeof pair[0] === 'string' &&
      pair[1] !== null &&
      typeof pair[1] === 'object' &&
      !Array.isArray(pair[1]),
  );
}
