import { categoryIconName } from '@/icons/categoryIcons';
import type { Category } from '@/stores/categoriesStore';
import { displayCategoryName } from '@/stores/folders';
import { typedFolder } from '@/lib/folderPath';

export const NEW_CATEGORY_COLOR = '#49ab84';

export interface CategoryForm {
  name: string;
  color: string;
  icon: string;
  extensionsText: string;
  customPath: string;
  /**
   * A built-in category shows its name in the page's language; saved as
   * shown, it keeps the name it is stored under, so it goes on following
   * the language.
   */
  shownName?: { shown: string; stored: string };
}

/** The extensions as typed: split at commas, trimmed, lower-cased, one leading dot off; order and repeats kept. */
export function parseExtensions(text: string): string[] {
  return text
    .split(',')
    .map((piece) => {
      const lower = piece.trim().toLowerCase();
      return lower.startsWith('.') ? lower.slice(1) : lower;
    })
    .filter((piece) => piece !== '');
}

/** What the editor shows at opening; an icon outside the palette becomes its palette key. */
export function initialCategoryForm(category: Category | null | undefined): CategoryForm {
  if (!category) return { name: '', color: NEW_CATEGORY_COLOR, icon: 'folder', extensionsText: '', customPath: '' };
  const shown = displayCategoryName(category);
  return {
    name: shown,
    ...(shown !== category.name ? { shownName: { shown, stored: category.name } } : {}),
    color: category.color,
    icon: categoryIconName(category.icon || category.id, category.name),
    extensionsText: (category.extensions ?? []).join(', '),
    customPath: category.customPath ?? '',
  };
}

/** The record fields a save writes; an empty folder text leaves the custom folder out. */
export function categoryFields(form: CategoryForm): Omit<Category, 'id'> {
  const fields: Omit<Category, 'id'> = {
    name: form.shownName && form.name === form.shownName.shown ? form.shownName.stored : form.name,
    color: form.color,
    icon: form.icon,
    extensions: parseExtensions(form.extensionsText),
  };
  const folder = typedFolder(form.customPath);
  if (folder !== '') fields.customPath = folder;
  return fields;
}
