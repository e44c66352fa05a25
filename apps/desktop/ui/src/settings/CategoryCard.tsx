import { toError } from '@/bridge/client';
import { Icon } from '@/icons/Icon';
import { categoryIconName } from '@/icons/categoryIcons';
import { Button } from '@/kit/Button';
import { FolderFault } from '@/kit/FolderFault';
import { Input } from '@/kit/Input';
import { leftToRight } from '@/lib/bidi';
import type { Category } from '@/stores/categoriesStore';
import { DEFAULT_SETTINGS } from '@/stores/settingsStore';
import { categoryFolderUnder, displayCategoryName } from '@/stores/folders';
import { useSettingsDraft } from './draftStore';
import { useT } from './fields';
import { pickFolder } from './folderPicker';

const SHOWN_EXTENSIONS = 8;

/** The first eight extensions, then "..."; empty when there are none. */
export function extensionSummary(extensions: readonly string[]): string {
  const shown = extensions.slice(0, SHOWN_EXTENSIONS).join(', ');
  return extensions.length > SHOWN_EXTENSIONS ? `${shown}...` : shown;
}

export function CategoryCard({
  category,
  path,
  onPath,
  onEdit,
  onDelete,
}: {
  category: Category;
  path: string;
  onPath: (text: string) => void;
  onEdit: () => void;
  onDelete: () => void;
}) {
  const t = useT();
  const name = displayCategoryName(category);
  // The default folder as this dialog would save it: a change on the Downloads tab shows here at once.
  const defaultFolder = useSettingsDraft((s) => s.copy.default_download_path) || DEFAULT_SETTINGS.default_download_path;
  const summary = extensionSummary(category.extensions ?? []);
  const pick = () =>
    pickFolder(t('settings.selectCategoryPathTitle'), path || undefined)
      .then((chosen) => chosen && onPath(chosen))
      .catch((error) => console.error('Failed to open directory picker:', toError(error).message));
  return (
    <div className="flex flex-col gap-3 rounded-lg border border-dark-200 p-3 dark:border-dark-700" data-category={category.id}>
      <div className="flex items-center gap-3">
        <span style={{ color: category.color }}>
          <Icon name={categoryIconName(category.icon || category.id, category.name)} className="size-6" />
        </span>
        <div className="flex min-w-0 flex-1 flex-col">
          {/* Both at the card's start side, whatever way each reads: the list under its name. */}
          <span dir="auto" className="max-w-full self-start font-medium text-dark-900 dark:text-dark-100">
            {name}
          </span>
          <span className="max-w-full self-start truncate text-xs text-muted-foreground" dir={summary ? 'ltr' : undefined} data-extension-summary="">
            {summary || t('settings.noExtensions')}
          </span>
        </div>
        <Button variant="ghost" size="icon" title={t('settings.editCategory')} aria-label={t('settings.editCategory')} onClick={onEdit}>
          <Icon name="pencil" className="size-4" />
        </Button>
        <Button
          variant="ghost"
          size="icon"
          className="text-danger-600 dark:text-danger-400"
          title={t('settings.deleteCategory')}
          aria-label={t('settings.deleteCategory')}
          onClick={onDelete}
        >
          <Icon name="trash" className="size-4" />
        </Button>
      </div>
      <hr className="border-dark-200 dark:border-dark-700" />
      <div className="flex flex-col gap-1.5">
        <span className="text-xs text-muted-foreground">{t('settings.categoryDownloadPath')}</span>
        <div className="flex items-center gap-2">
          <Input
            dir="auto"
            aria-label={`${t('settings.categoryDownloadPath')}: ${name}`}
            value={path}
            placeholder={t('settings.categoryPathPlaceholder')}
            onChange={(e) => onPath(e.target.value)}
          />
          <Button
            variant="outline"
            size="icon"
            title={t('settings.selectCategoryPathTitle')}
            aria-label={t('settings.selectCategoryPathTitle')}
            onClick={() => void pick()}
          >
            <Icon name="folder-open" className="size-4" />
          </Button>
          {path !== '' && (
            <Button
              variant="outline"
              size="icon"
              title={t('settings.resetToDefault')}
              aria-label={t('settings.resetToDefault')}
              onClick={() => onPath('')}
            >
              <Icon name="refresh" className="size-4" />
            </Button>
          )}
        </div>
        <FolderFault path={path} />
        {path === '' && <DefaultFolderLine folder={categoryFolderUnder(defaultFolder, category)} />}
      </div>
    </div>
  );
}

/** Where the files go while the category has no folder of its own. */
function DefaultFolderLine({ folder }: { folder: string }) {
  const t = useT();
  return (
    <p className="text-xs text-muted-foreground [overflow-wrap:anywhere]" data-category-folder="">
      {t('settings.categoryDefaultFolder', { path: leftToRight(folder) })}
    </p>
  );
}
