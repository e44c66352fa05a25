import { useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { categoryIconName } from '@/icons/categoryIcons';
import { SidebarRow } from '@/kit';
import { RowContextMenu, RowMenuButton, type RowMenuItem } from '@/sidebar/RowMenu';
import { SidebarDropTarget } from '@/sidebar/SidebarDropTarget';
import { SectionBody, SectionHeader } from '@/sidebar/SidebarSection';
import { categoryList, useCategoriesStore, type Category } from '@/stores/categoriesStore';
import { displayCategoryName } from '@/stores/folders';
import { CategoryEditorDialog } from './CategoryEditorDialog';
import { openCategoryFolder } from './openCategoryFolder';

function CategoryRow({ category, mini, active, onEdit }: { category: Category; mini: boolean; active: boolean; onEdit: () => void }) {
  const { t } = useTranslation();
  const name = displayCategoryName(category);
  const menu: RowMenuItem[] = [
    { id: 'open', icon: 'folder-open', label: t('categories.openFolder'), onSelect: () => void openCategoryFolder(category.id) },
    { id: 'edit', icon: 'pencil', label: t('categories.editCategory'), onSelect: onEdit, separated: true },
    {
      id: 'delete',
      icon: 'trash',
      label: t('categories.deleteCategory'),
      onSelect: () => useCategoriesStore.getState().removeCategory(category.id),
      destructive: true,
      separated: true,
    },
  ];
  return (
    <RowContextMenu menu={menu}>
      <SidebarRow
        icon={categoryIconName(category.icon || category.id, category.name)}
        label={name}
        userLabel
        active={active}
        mini={mini}
        trailing={<RowMenuButton label={name} menu={menu} />}
        onClick={() => useCategoriesStore.getState().setSelectedCategory(category.id)}
        data-category-row={category.id}
      />
    </RowContextMenu>
  );
}

/** The sidebar's category section. */
export function CategoryList({ mini }: { mini: boolean }) {
  const { t } = useTranslation();
  const categoriesMap = useCategoriesStore((s) => s.categories);
  const categories = useMemo(() => categoryList({ categories: categoriesMap, selectedCategoryId: null }), [categoriesMap]);
  const selected = useCategoriesStore((s) => s.selectedCategoryId);
  const [expanded, setExpanded] = useState(true);
  const [editorOpen, setEditorOpen] = useState(false);
  const [editing, setEditing] = useState<Category | null>(null);
  const openEditor = (category: Category | null) => {
    setEditing(category);
    setEditorOpen(true);
  };
  return (
    <section data-section="categories" className="flex flex-col gap-1">
      {mini ? null : (
        <SectionHeader title={t('sidebar.categories')} count={categories.length} expanded={expanded} onToggle={() => setExpanded((e) => !e)} />
      )}
      <SectionBody open={expanded || mini}>
        <SidebarRow
          icon="folder"
          label={t('sidebar.allCategories')}
          active={selected === null}
          mini={mini}
          onClick={() => useCategoriesStore.getState().setSelectedCategory(null)}
        />
        {categories.map((category) => (
          <SidebarDropTarget key={category.id} id={category.id} type="category">
            <CategoryRow category={category} mini={mini} active={selected === category.id} onEdit={() => openEditor(category)} />
          </SidebarDropTarget>
        ))}
        {mini ? null : <SidebarRow icon="plus" label={t('categories.addCategory')} onClick={() => openEditor(null)} />}
      </SectionBody>
      <CategoryEditorDialog open={editorOpen} onOpenChange={setEditorOpen} editCategory={editing} />
    </section>
  );
}
