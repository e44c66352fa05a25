import { isDesktopShell } from '@/bridge/client';
import { path as shellPath } from '@/bridge/facilities';
import { translate } from '@/i18n/i18n';
import { isHomeRelative } from '@/lib/folderPath';
import { NIL_UUID, type Queue } from '@/types';
import { BUILT_IN_CATEGORIES, useCategoriesStore, type Category } from './categoriesStore';
import { DEFAULT_SETTINGS, useSettingsStore } from './settingsStore';

const BUILT_IN_KEYS: Record<string, string> = {
  Music: 'defaultNames.music',
  Videos: 'defaultNames.videos',
  Documents: 'defaultNames.documents',
  Images: 'defaultNames.images',
  Archives: 'defaultNames.archives',
  Programs: 'defaultNames.programs',
};

export function displayQueueName(queue: Pick<Queue, 'id' | 'name'>): string {
  return queue.id === NIL_UUID && queue.name === 'Default' ? translate('defaultNames.queue') : queue.name;
}

export function displayCategoryName(category: Pick<Category, 'id' | 'name'>): string {
  const builtIn = BUILT_IN_CATEGORIES.find((c) => c.id === category.id);
  return builtIn && builtIn.name === category.name ? translate(BUILT_IN_KEYS[builtIn.name]) : category.name;
}

export async function expandHomeFolder(path: string): Promise<string> {
  if (!isDesktopShell() || !isHomeRelative(path)) return path;
  try {
    const home = (await shellPath.homeDir()).replace(/\/$/, '');
    return home + path.slice(1);
  } catch (error) {
    console.error('[Settings] Failed to resolve the home folder:', (error as Error).message);
    return path;
  }
}

export function defaultDownloadFolder(): Promise<string> {
  const configured = useSettingsStore.getState().settings.default_download_path;
  return expandHomeFolder(configured || DEFAULT_SETTINGS.default_download_path);
}

/**
 * Where a category without a folder of its own puts its files: its stored
 * name under the default folder, never the name shown in the page's language
 * (a built-in category's folder keeps its English name in every language, so
 * the files already there stay found).
 */
export function categoryFolderUnder(defaultFolder: string, category: Pick<Category, 'name'>): string {
  return `${defaultFolder.replace(/\/+$/, '')}/${category.name}`;
}

export async function categoryDownloadFolder(categoryId: string | null | undefined): Promise<string> {
  const category = categoryId ? useCategoriesStore.getState().categories.get(categoryId) : undefined;
  if (!category) return defaultDownloadFolder();
  if (category.customPath) return expandHomeFolder(category.customPath);
  return categoryFolderUnder(await defaultDownloadFolder(), category);
}

export function categoryForFileName(fileName: string): Category | null {
  const dot = fileName.lastIndexOf('.');
  const extension = (dot >= 0 ? fileName.slice(dot + 1) : fileName).toLowerCase();
  if (!extension) return null;
  for (const category of useCategoriesStore.getState().categories.values()) {
    if (category.extensions.includes(extension)) return category;
  }
  return null;
}
