import type { Category } from '@/stores/categoriesStore';
import type { ProxySettings, Settings, TempStorageSettings } from '@/types';
import { typedFolder } from '@/lib/folderPath';

export type SettingsKey = keyof Settings;
export type CategoryPaths = Record<string, string>;

/**
 * The working copy after the store changed while the dialog is open: keys the
 * user has edited keep the user's values, every other key follows the store.
 */
export function followStore(store: Settings, copy: Settings, edited: ReadonlySet<SettingsKey>): Settings {
  const next: Settings = { ...store };
  for (const key of edited) (next as unknown as Record<string, unknown>)[key] = copy[key];
  return next;
}

/** Each category's working path: its stored folder, or empty for none. */
export function seedPaths(categories: ReadonlyMap<string, Category>): CategoryPaths {
  return Object.fromEntries([...categories.values()].map((c) => [c.id, c.customPath ?? '']));
}

/**
 * The working paths after the categories changed: a new category gets its
 * stored path (empty for a new one), a deleted one is dropped, edited paths stay.
 */
export function followCategories(
  categories: ReadonlyMap<string, Category>,
  paths: CategoryPaths,
  edited: ReadonlySet<string>,
): CategoryPaths {
  return Object.fromEntries(
    [...categories.values()].map((c) => [c.id, edited.has(c.id) ? (paths[c.id] ?? '') : (c.customPath ?? '')]),
  );
}

/** The categories whose path Save writes: still present, and changed from the stored one. */
export function changedCategoryPaths(
  categories: ReadonlyMap<string, Category>,
  paths: CategoryPaths,
): Array<{ id: string; customPath: string | undefined }> {
  return Object.entries(paths)
    .map(([id, text]) => [id, typedFolder(text)] as const)
    .filter(([id, folder]) => {
      const category = categories.get(id);
      return category !== undefined && folder !== (category.customPath ?? '');
    })
    .map(([id, folder]) => ({ id, customPath: folder === '' ? undefined : folder }));
}

export type ProxyTextKey = Exclude<keyof ProxySettings, 'mode'>;

/** The proxy object with one text set, or removed when emptied. */
export function withProxyText(proxy: ProxySettings | undefined, key: ProxyTextKey, text: string): ProxySettings {
  const next = { mode: proxy?.mode ?? '', ...(proxy ?? {}) } as unknown as Record<string, unknown>;
  if (text === '') delete next[key];
  else next[key] = text;
  return next as unknown as ProxySettings;
}

/** The proxy object with another mode; the addresses and the login stay. */
export function withProxyMode(proxy: ProxySettings | undefined, mode: string): ProxySettings {
  return { ...(proxy ?? {}), mode } as ProxySettings;
}

/** The mode shown: an absent or empty mode is "system". */
export function shownProxyMode(proxy: ProxySettings | undefined): string {
  return proxy?.mode ? proxy.mode : 'system';
}

export function withTempMode(storage: TempStorageSettings | undefined, mode: TempStorageSettings['mode']): TempStorageSettings {
  return { custom_path: null, ...(storage ?? {}), mode };
}

export function withTempPath(storage: TempStorageSettings | undefined, text: string): TempStorageSettings {
  return { mode: 'auto', ...(storage ?? {}), custom_path: text === '' ? null : text };
}
