import { describe, expect, it } from 'vitest';
import { BUILT_IN_CATEGORIES, type Category } from '@/stores/categoriesStore';
import { DEFAULT_SETTINGS } from '@/stores/settingsStore';
import type { ProxySettings, Settings } from '@/types';
import {
  changedCategoryPaths,
  followCategories,
  followStore,
  shownProxyMode,
  withProxyMode,
  withProxyText,
  withTempMode,
  withTempPath,
  type SettingsKey,
} from '@/settings/workingCopy';
import { folderFaultTab } from '@/settings/saveSettings';

const categories = (list: Category[]) => new Map(list.map((c) => [c.id, c]));
const [music, videos, docs] = BUILT_IN_CATEGORIES;

describe('the working copy while the dialog is open', () => {
  it('keeps edited keys and follows the store on the others, unknown keys included', () => {
    const copy: Settings = { ...DEFAULT_SETTINGS, max_retries: 9, dev_mode: true };
    const store = { ...DEFAULT_SETTINGS, theme: 'dark', max_retries: 2, default_segments: 8, future_key: 'kept' } as Settings;
    const next = followStore(store, copy, new Set<SettingsKey>(['max_retries']));
    expect(next).toMatchObject({ theme: 'dark', max_retries: 9, default_segments: 8, dev_mode: false, future_key: 'kept' });
  });

  it('gives a new category an empty path, drops a deleted one, keeps an edited path', () => {
    const paths = { [music.id]: '/typed/music', [videos.id]: '', [docs.id]: '' };
    const changed = categories([
      { ...music },
      { ...docs, customPath: '/stored/docs' },
      { id: 'f0000000-0000-4000-8000-000000000001', name: 'New', icon: 'folder', color: '#000000', extensions: [] },
    ]);
    expect(followCategories(changed, paths, new Set([music.id]))).toEqual({
      [music.id]: '/typed/music',
      [docs.id]: '/stored/docs',
      'f0000000-0000-4000-8000-000000000001': '',
    });
  });

  it.each([
    ['a path changed back to the stored one', { ...music, customPath: '/m' }, '/m', []],
    ['a new path', { ...music }, '/m', [{ id: music.id, customPath: '/m' }]],
    ['a reset path', { ...music, customPath: '/m' }, '', [{ id: music.id, customPath: undefined }]],
    // A space at an end of a folder would name another one.
    ['a new path without the spaces at its ends', { ...music }, ' /m\t', [{ id: music.id, customPath: '/m' }]],
    ['the stored path with a space typed after it', { ...music, customPath: '/m' }, '/m ', []],
    ['a path emptied to spaces', { ...music, customPath: '/m' }, '  ', [{ id: music.id, customPath: undefined }]],
  ])('Save writes %s accordingly', (_name, category, text, written) => {
    expect(changedCategoryPaths(categories([category]), { [category.id]: text })).toEqual(written);
  });

  it('skips the path of a deleted category', () => {
    expect(changedCategoryPaths(categories([]), { [music.id]: '/m' })).toEqual([]);
  });
});

describe('the folders Save refuses', () => {
  const draft = (copy: Partial<Settings>) => ({ copy: { ...DEFAULT_SETTINGS, default_download_path: '/dl', ...copy }, paths: {}, editedPaths: new Set<string>() });

  it.each([
    ['"Custom folder" with no folder', { temp_storage: { mode: 'custom', custom_path: null } }, 'downloads'],
    ['"Custom folder" with an empty one', { temp_storage: { mode: 'custom', custom_path: '' } }, 'downloads'],
    ['"Custom folder" with spaces alone', { temp_storage: { mode: 'custom', custom_path: '  ' } }, 'downloads'],
    ['a default folder of spaces alone', { default_download_path: ' ' }, 'downloads'],
    ['"Custom folder" with one, spaces around it', { temp_storage: { mode: 'custom', custom_path: ' /fast ' } }, null],
    ['the automatic mode with no folder', { temp_storage: { mode: 'auto', custom_path: null } }, null],
  ])('%s', (_name, copy, tab) => {
    expect(folderFaultTab(draft(copy as Partial<Settings>))).toBe(tab);
  });
});

describe('nested records', () => {
  const manual: ProxySettings = { mode: 'manual', http_proxy: 'http://p:8080', https_proxy: null, no_proxy: 'localhost', username: null, password: null };

  it('removes a proxy key when its field is emptied', () => {
    const next = withProxyText(manual, 'no_proxy', '');
    expect('no_proxy' in next).toBe(false);
    expect(next.http_proxy).toBe('http://p:8080');
  });

  it('keeps the addresses when the mode leaves manual', () => {
    expect(withProxyMode(manual, 'none')).toMatchObject({ mode: 'none', http_proxy: 'http://p:8080', no_proxy: 'localhost' });
  });

  it.each([
    [undefined, 'system'],
    [{ ...manual, mode: '' }, 'system'],
    [manual, 'manual'],
  ])('shows the mode of %j as %s', (proxy, shown) => {
    expect(shownProxyMode(proxy as ProxySettings | undefined)).toBe(shown);
  });

  it('starts a proxy object from nothing with one text', () => {
    expect(withProxyText(undefined, 'http_proxy', 'http://x')).toEqual({ mode: '', http_proxy: 'http://x' });
  });

  it('keeps the custom path across temporary-storage modes and stores null for an empty one', () => {
    const custom = { mode: 'custom' as const, custom_path: '/fast' };
    expect(withTempMode(custom, 'auto')).toEqual({ mode: 'auto', custom_path: '/fast' });
    expect(withTempPath(custom, '')).toEqual({ mode: 'custom', custom_path: null });
  });
});
