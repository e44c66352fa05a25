import { useState } from 'react';
import { toError } from '@/bridge/client';
import { CategoryEditorDialog } from '@/categories/CategoryEditorDialog';
import { Icon } from '@/icons/Icon';
import { Button } from '@/kit/Button';
import { useCategoriesStore, type Category } from '@/stores/categoriesStore';
import { displayCategoryName } from '@/stores/folders';
import { CategoryCard } from './CategoryCard';
import { askToConfirm } from './confirmDeletion';
import { useSettingsDraft } from './draftStore';
import { Hint, Section, useT } from './fields';

type EditorState = { open: false } | { open: true; category: Category | null };

export function CategoriesTab() {
  const t = useT();
  const categories = useCategoriesStore((s) => s.categories);
  const paths = useSettingsDraft((s) => s.paths);
  const editPath = useSettingsDraft((s) => s.editPath);
  const [editor, setEditor] = useState<EditorState>({ open: false });
  const remove = async (category: Category) => {
    try {
      const yes = await askToConfirm(t('settings.deleteCategoryConfirm', { name: displayCategoryName(category) }));
      if (yes) useCategoriesStore.getState().removeCategory(category.id);
    } catch (error) {
      console.error('[Categories] Failed to ask before deleting:', toError(error).message);
    }
  };
  const list = [...categories.values()];
  return (
    <div className="flex flex-col gap-4">
      <Section
        icon="tag"
        title={t('settings.categoriesTitle')}
        action={
          <Button variant="outline" size="sm" onClick={() => setEditor({ open: true, category: null })}>
            <Icon name="plus" className="size-4" />
            {t('settings.newCategory')}
          </Button>
        }
      >
        <Hint>{t('settings.categoriesDesc')}</Hint>
      </Section>
      {list.length === 0 ? (
        <div className="flex flex-col items-center gap-2 py-10 text-center">
          <Icon name="tag" className="size-10 text-dark-300 dark:text-dark-600" />
          <p className="font-medium">{t('settings.noCategoriesTitle')}</p>
          <Hint>{t('settings.noCategoriesHint')}</Hint>
        </div>
      ) : (
        list.map((category) => (
          <CategoryCard
            key={category.id}
            category={category}
            path={paths[category.id] ?? ''}
            onPath={(text) => editPath(category.id, text)}
            onEdit={() => setEditor({ open: true, category })}
            onDelete={() => void remove(category)}
          />
        ))
      )}
      <CategoryEditorDialog
        open={editor.open}
        onOpenChange={(open) => !open && setEditor({ open: false })}
        editCategory={editor.open ? editor.category : null}
      />
    </div>
  );
}
