import type { Category } from '@/stores/categoriesStore';

export interface CategoryEditorDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  /** Edit mode for a category; create mode when null or absent. */
  editCategory?: Category | null;
  /** Receives the new category's id after a creation. */
  onCategoryCreated?: (id: string) => void;
}

/** Creates or edits a category. Placeholder until the sidebar lands. */
export function CategoryEditorDialog(_props: CategoryEditorDialogProps) {
  return null;
}
