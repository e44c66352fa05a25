import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { dialog } from '@/bridge/facilities';
import { CATEGORY_ICON_PALETTE } from '@/icons/categoryIcons';
import { Icon } from '@/icons/Icon';
import { Button, Dialog, DialogBody, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle, Input, Label, PathInput } from '@/kit';
import { cn } from '@/kit/cn';
import { FolderFault } from '@/kit/FolderFault';
import { isRelativeFolder } from '@/lib/folderPath';
import { useOpeningKey } from '@/queues/openingKey';
import { Glyph } from '@/icons/Glyph';
import { useCategoriesStore, type Category } from '@/stores/categoriesStore';
import { categoryFields, initialCategoryForm, type CategoryForm } from './categoryForm';

export interface CategoryEditorDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  /** Edit mode for a category; create mode when null or absent. */
  editCategory?: Category | null;
  /** Receives the new category's id after a creation. */
  onCategoryCreated?: (id: string) => void;
}

function CategoryEditorForm({
  editCategory,
  onClose,
  onCategoryCreated,
}: {
  editCategory: Category | null;
  onClose: () => void;
  onCategoryCreated?: (id: string) => void;
}) {
  const { t } = useTranslation();
  const [form, setForm] = useState<CategoryForm>(() => initialCategoryForm(editCategory));
  const [saving, setSaving] = useState(false);
  const set = <K extends keyof CategoryForm>(key: K, value: CategoryForm[K]) => setForm((f) => ({ ...f, [key]: value }));
  const editing = editCategory !== null;

  const chooseFolder = async () => {
    try {
      const chosen = await dialog.open({
        directory: true,
        multiple: false,
        title: t('categoryDialog.selectFolderTitle', { name: form.name || t('categoryDialog.categoryFallback') }),
      });
      if (typeof chosen === 'string') set('customPath', chosen);
    } catch (error) {
      console.error('Failed to open folder picker:', error instanceof Error ? error.message : String(error));
    }
  };

  // A folder that names no one place is said under its field and kept out of the category.
  const canSave = form.name.trim() !== '' && !isRelativeFolder(form.customPath);
  const save = () => {
    if (!canSave || saving) return;
    setSaving(true);
    try {
      const store = useCategoriesStore.getState();
      const fields = categoryFields(form);
      if (editCategory) {
        // customPath is written out even when empty so that clearing the text clears the folder.
        store.updateCategory(editCategory.id, { customPath: undefined, ...fields });
        onClose();
      } else {
        const id = crypto.randomUUID();
        store.addCategory({ id, ...fields });
        onClose();
        onCategoryCreated?.(id);
      }
    } catch (error) {
      console.error('Failed to save category:', error instanceof Error ? error.message : String(error));
    } finally {
      setSaving(false);
    }
  };

  return (
    <>
      <DialogHeader>
        <DialogTitle>{editing ? t('categoryDialog.editTitle') : t('categoryDialog.createTitle')}</DialogTitle>
        <DialogDescription>{editing ? t('categoryDialog.editDesc') : t('categoryDialog.createDesc')}</DialogDescription>
      </DialogHeader>
      <form
        className="flex min-h-0 flex-col gap-4"
        onSubmit={(e) => {
          e.preventDefault();
          save();
        }}
      >
        <DialogBody className="flex flex-col gap-4">
          <div className="flex flex-col gap-2">
            <Label htmlFor="category-name">{t('categoryDialog.name')}</Label>
            <Input id="category-name" value={form.name} placeholder={t('categoryDialog.namePlaceholder')} onChange={(e) => set('name', e.currentTarget.value)} />
          </div>
          <div className="flex flex-col gap-2">
            <span className="text-sm font-medium">{t('categoryDialog.icon')}</span>
            <div role="radiogroup" aria-label={t('categoryDialog.icon')} data-icon-grid="" className="grid grid-cols-8 gap-1 rounded-md border border-border p-2">
              {CATEGORY_ICON_PALETTE.map((icon) => {
                const chosen = form.icon === icon;
                return (
                  <button
                    key={icon}
                    type="button"
                    role="radio"
                    aria-checked={chosen}
                    aria-label={t('categoryDialog.icon')}
                    data-icon={icon}
                    onClick={() => set('icon', icon)}
                    className={cn(
                      'flex size-9 items-center justify-center rounded-md outline-none transition-colors duration-150 focus-visible:ring-2 focus-visible:ring-primary-700',
                      chosen
                        ? 'bg-dark-100 text-dark-900 dark:bg-dark-750 dark:text-dark-100'
                        : 'text-dark-500 hover:bg-dark-50 dark:text-dark-400 dark:hover:bg-dark-800',
                    )}
                  >
                    <Icon name={icon} className="size-5" />
                  </button>
                );
              })}
            </div>
          </div>
          <div className="flex flex-col gap-2">
            <Label htmlFor="category-extensions" className="flex items-center gap-2">
              <Icon name="document" className="size-4" />
              {t('categoryDialog.fileExtensions')}
            </Label>
            <Input
              id="category-extensions"
              dir="ltr"
              value={form.extensionsText}
              placeholder={t('categoryDialog.extensionsPlaceholder')}
              onChange={(e) => set('extensionsText', e.currentTarget.value)}
            />
            <p className="text-xs text-muted-foreground">{t('categoryDialog.extensionsHint')}</p>
          </div>
          <div className="flex flex-col gap-2">
            <Label htmlFor="category-folder">{t('categoryDialog.customPath')}</Label>
            <div className="flex gap-2">
              <PathInput
                id="category-folder"
                value={form.customPath}
                placeholder={t('categoryDialog.customPathPlaceholder')}
                onChange={(e) => set('customPath', e.currentTarget.value)}
              />
              <Button variant="outline" size="icon" className="shrink-0" aria-label={t('categoryDialog.customPath')} onClick={() => void chooseFolder()}>
                <Icon name="folder-open" className="size-4" />
              </Button>
            </div>
            <FolderFault path={form.customPath} />
            <p className="text-xs text-muted-foreground">{t('categoryDialog.customPathHint')}</p>
          </div>
        </DialogBody>
        <DialogFooter className="sm:justify-between">
          {editCategory ? (
            <Button
              variant="destructive"
              onClick={() => {
                useCategoriesStore.getState().removeCategory(editCategory.id);
                onClose();
              }}
            >
              <Icon name="trash" className="size-4" />
              {t('common.delete')}
            </Button>
          ) : (
            <span />
          )}
          <div className="flex flex-col-reverse gap-3 sm:flex-row">
            <Button variant="secondary" onClick={onClose}>
              {t('common.cancel')}
            </Button>
            <Button type="submit" disabled={!canSave || saving}>
              <Glyph name="save" className="size-4" />
              {saving ? t('categoryDialog.saving') : editing ? t('categoryDialog.saveChanges') : t('categoryDialog.createButton')}
            </Button>
          </div>
        </DialogFooter>
      </form>
    </>
  );
}

/** Creates or edits a category; only the page's store changes. */
export function CategoryEditorDialog({ open, onOpenChange, editCategory, onCategoryCreated }: CategoryEditorDialogProps) {
  const { key, shown } = useOpeningKey(open, editCategory);
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="max-w-[425px]" data-dialog="category-editor">
        <CategoryEditorForm key={key} editCategory={shown} onClose={() => onOpenChange(false)} onCategoryCreated={onCategoryCreated} />
      </DialogContent>
    </Dialog>
  );
}
