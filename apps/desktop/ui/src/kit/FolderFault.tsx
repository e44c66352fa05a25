import { useTranslation } from 'react-i18next';
import { isRelativeFolder } from '@/lib/folderPath';

/** Under a folder field: why a relative folder (or, where one is `required`, none) cannot be used. */
export function FolderFault({ path, required = false }: { path: string; required?: boolean }) {
  const { t } = useTranslation();
  if (!isRelativeFolder(path) && !(required && path === '')) return null;
  return (
    <p role="alert" data-folder-fault="" className="text-sm text-danger-600 dark:text-danger-400">
      {t('common.fullFolderPath')}
    </p>
  );
}
