import { useEffect, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { isRelativeFolder, typedFolder } from '@/lib/folderPath';

/** Under a folder field: why a relative folder (or, where one is `required`, none) cannot be used. */
export function FolderFault({ path, required = false }: { path: string; required?: boolean }) {
  const shown = isRelativeFolder(path) || (required && typedFolder(path) === '');
  return shown ? <FaultLine /> : null;
}

function FaultLine() {
  const { t } = useTranslation();
  const line = useRef<HTMLParagraphElement>(null);
  // Typed at the foot of a scrolling dialog body, the line would open out of sight.
  useEffect(() => {
    line.current?.scrollIntoView?.({ block: 'nearest' });
  }, []);
  return (
    <p ref={line} role="alert" data-folder-fault="" className="text-sm text-danger-600 dark:text-danger-400">
      {t('common.fullFolderPath')}
    </p>
  );
}
