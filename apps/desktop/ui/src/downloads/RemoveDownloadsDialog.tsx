import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { isDesktopShell, toError } from '@/bridge/client';
import { engine } from '@/bridge/engine';
import { Icon } from '@/icons/Icon';
import {
  AlertDialog,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from '@/kit/AlertDialog';
import { Button } from '@/kit/Button';
import type { Download } from '@/types';
import { DeleteFilePanel } from './RemovePanels';
import { useEnterConfirms } from './useEnterConfirms';

export interface RemoveDownloadsDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  downloads: Download[];
  onConfirm: (deleteFiles: boolean) => void;
}

/** Confirms the removal of the selection, offering to delete the completed files found on disk. */
export function RemoveDownloadsDialog({ open, onOpenChange, downloads, onConfirm }: RemoveDownloadsDialogProps) {
  const { t } = useTranslation();
  const [deleteFiles, setDeleteFiles] = useState(false);
  const [onDisk, setOnDisk] = useState<Set<string>>(new Set());
  const [checking, setChecking] = useState(false);
  const idKey = downloads.map((d) => d.id).join(',');
  const completed = useMemo(() => downloads.filter((d) => d.status === 'completed'), [idKey]);

  useEffect(() => {
    if (!open) {
      // Closed, the selection changes with each key press: an empty set kept as it is renders nothing again.
      setOnDisk((held) => (held.size === 0 ? held : new Set()));
      return undefined;
    }
    setDeleteFiles(false);
    setOnDisk(new Set());
    if (completed.length === 0 || !isDesktopShell()) return undefined;
    let live = true;
    setChecking(true);
    void Promise.all(
      completed.map((d) =>
        engine.fileExists(`${d.destination}/${d.filename}`).then(
          (answer) => (answer === true ? d.id : null),
          (error) => {
            console.error(`Failed to check file for ${d.filename}:`, toError(error).message);
            return null;
          },
        ),
      ),
    ).then((ids) => {
      if (!live) return;
      setOnDisk(new Set(ids.filter((id): id is string => id !== null)));
      setChecking(false);
    });
    return () => {
      live = false;
      setChecking(false);
    };
  }, [open, completed]);

  // While the check runs the choice cannot have been set, so Enter keeps the files.
  const confirm = () => onConfirm(deleteFiles && !checking);
  useEnterConfirms(open, () => {
    confirm();
    onOpenChange(false);
  });

  const n = downloads.length;
  const m = onDisk.size;
  return (
    <AlertDialog open={open} onOpenChange={onOpenChange}>
      <AlertDialogContent data-remove-dialog="many">
        <AlertDialogHeader>
          <AlertDialogTitle className="flex items-center gap-2">
            <Icon name="trash" className="size-5 text-destructive" />
            {t('bulkDelete.title', { n })}
          </AlertDialogTitle>
          <AlertDialogDescription>
            {m > 0 ? t('bulkDelete.descWithFiles', { n, files: m }) : t('bulkDelete.descDefault', { n })}
          </AlertDialogDescription>
        </AlertDialogHeader>
        {m > 0 && !checking && (
          <DeleteFilePanel
            checked={deleteFiles}
            onChange={setDeleteFiles}
            label={t('bulkDelete.alsoDeleteFiles', { n: m })}
            hint={t('bulkDelete.deleteFilesHint')}
          />
        )}
        {checking && completed.length > 0 && (
          <p className="rounded-md border p-3 text-sm text-muted-foreground" data-checking="">
            {t('bulkDelete.checkingFiles')}
          </p>
        )}
        <AlertDialogFooter>
          <AlertDialogCancel onClick={() => setDeleteFiles(false)}>{t('common.cancel')}</AlertDialogCancel>
          <Button variant="destructive" disabled={checking} onClick={confirm} data-confirm="">
            {deleteFiles ? t('bulkDelete.removeAndDeleteN', { n: m }) : t('common.remove')}
          </Button>
        </AlertDialogFooter>
      </AlertDialogContent>
    </AlertDialog>
  );
}
