import { create } from 'zustand';
import { persist, type PersistStorage } from 'zustand/middleware';
import { isUuid } from '@/types';
import { pageStorage, pairsOf, storedFields } from './persistence';

export const CATEGORIES_STORAGE_KEY = 'velmora-categories';

export interface Category {
  id: string;
  name: string;
  icon: string;
  color: string;
  extensions: string[];
  customPath?: string;
}

export const BUILT_IN_CATEGORIES: readonly Category[] = [
  {
    id: '00000000-0000-0000-0000-000000000001',
    name: 'Music',
    icon: 'music',
    color: '#16a34a',
    extensions: ['mp3', 'wav', 'flac', 'aac', 'm4a', 'ogg', 'wma'],
  },
  {
    id: '00000000-0000-0000-0000-000000000002',
    name: 'Videos',
    icon: 'film',
    color: '#dc2626',
    extensions: ['mp4', 'mkv', 'avi', 'mov', 'wmv', 'flv', 'webm'],
  },
  {
    id: '00000000-0000-0000-0000-000000000003',
    name: 'Documents',
    icon: 'file-text',
    color: '#2563eb',
    extensions: ['pdf', 'doc', 'docx', 'xls', 'xlsx', 'ppt', 'pptx', 'txt', 'rtf'],
  },
  {
    id: '00000000-0000-0000-0000-000000000004',
    name: 'Images',
    icon: 'image',
    color: '#db2777',
    extensions: ['jpg', 'jpeg', 'png', 'gif', 'bmp', 'svg', 'webp', 'ico'],
  },
  {
    id: '00000000-0000-0000-0000-000000000005',
    name: 'Archives',
    icon: 'archive',
    color: '#ea580c',
    extensions: ['zip', 'rar', '7z', 'tar', 'gz', 'bz2', 'xz'],
  },
  {
    id: '00000000-0000-0000-0000-000000000006',
    name: 'Programs',
    icon: 'box',
    color: '#0d9488',
    extensions: ['exe', 'msi', 'dmg', 'pkg', 'deb', 'rpm', 'app'],
  },
];

const builtIns = () => new Map(BUILT_IN_CATEGORIES.map((c) => [c.id, { ...c, extensions: [...c.extensions] }]));

interface CategoriesFields {
  categories: Map<string, Category>;
  selectedCategoryId: string | null;
}

export interface CategoriesStore extends CategoriesFields {
  addCategory(category: Category): void;
  updateCategory(id: string, fields: Partial<Category>): void;
  removeCategory(id: string): void;
  setSelectedCategory(id: string | null): void;
}

function mergeStored(persisted: unknown, current: CategoriesStore): CategoriesStore {
  if (persisted === undefined) return current;
  const stored = storedFields(persisted);
  const raw = Array.isArray(stored.categories) ? stored.categories : [];
  const corrupted = raw.some((pair) => !Array.isArray(pair) || !isUuid(pair[0]));
  if (raw.length > 0 && corrupted) {
    console.warn('[Categories] Found corrupted category data with invalid IDs, resetting to defaults');
    return { ...current, categories: builtIns(), selectedCategoryId: null };
  }
  const pairs = pairsOf<Category>(stored.categories);
  const selected = stored.selectedCategoryId;
  return {
    ...current,
    categories: pairs.length > 0 ? new Map(pairs) : builtIns(),
    selectedCategoryId: typeof selected === 'string' ? selected : null,
  };
}

export const useCategoriesStore = create<CategoriesStore>()(
  persist(
    (set) => ({
      categories: builtIns(),
      selectedCategoryId: null,
      addCategory: (category) =>
        set((s) => {
          const categories = new Map(s.categories);
          categories.set(category.id, category);
          return { categories };
        }),
      updateCategory: (id, fields) =>
        set((s) => {
          const record = s.categories.get(id);
          if (!record) return {};
          const categories = new Map(s.categories);
          categories.set(id, { ...record, ...fields });
          return { categories };
        }),
      removeCategory: (id) =>
        set((s) => {
          const categories = new Map(s.categories);
          categories.delete(id);
          return { categories, selectedCategoryId: s.selectedCategoryId === id ? null : s.selectedCategoryId };
        }),
      setSelectedCategory: (id) => set({ selectedCategoryId: id }),
    }),
    {
      name: CATEGORIES_STORAGE_KEY,
      version: 0,
      storage: pageStorage as unknown as PersistStorage<CategoriesFields>,
      partialize: (s): CategoriesFields => ({ categories: s.categories, selectedCategoryId: s.selectedCategoryId }),
      merge: (persisted, current) => mergeStored(persisted, current),
    },
  ),
);

export function categoryList(state: CategoriesFields): Category[] {
  return [...state.categories.values()];
}
