import { useEffect, useState } from 'react';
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
import { DeleteFilePanel, RemoveNote } from './RemovePanels';
import { useEnterConfirms } from './useEnterConfirms';

export interface RemoveDownloadDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  download: Download;
  /** Receives whether the user also asked to delete the file from disk. */
  onConfirm: (deleteFile: boolean) => void;
}

/** Confirms the removal of one download, offering to delete a completed file that is still there. */
export function RemoveDownloadDialog({ open, onOpenChange, download, onConfirm }: RemoveDownloadDialogProps) {
  const { t } = useTranslation();
  const [deleteFile, setDeleteFile] = useState(false);
  const [onDisk, setOnDisk] = useState<boolean | null>(null);
  const [checking, setChecking] = useState(false);
  const completed = download.status === 'completed';
  const path = `${download.destination}/${download.filename}`;

  useEffect(() => {
    if (!open) return undefined;
    setDeleteFile(false);
    if (!completed) {
      setOnDisk(false);
      return undefined;
    }
    setOnDisk(null);
    if (!isDesktopShell()) return undefined;
    let live = true;
    setChecking(true);
    engine
      .fileExists(path)
      .then((answer) => live && setOnDisk(answer === true))
      .catch((error) => {
        console.error('Failed to check file existence:', toError(error).message);
        if (live) setOnDisk(false);
      })
      .finally(() => live && setChecking(false));
    return () => {
      live = false;
    };
  }, [open, completed, path]);

  const confirm = () => onConfirm(deleteFile);
  useEnterConfirms(open, () => {
    confirm();
    onOpenChange(false);
  });

  const filename = download.filename;
  // Nothing on disk yet (a queued download at 0 B): no parts to speak of.
  const hasParts = !completed && download.downloaded > 0;
  const description = hasParts
    ? t('deleteDialog.descIncomplete', { filename })
    : completed && onDisk === false
      ? t('deleteDialog.descMoved', { filename })
      : t('deleteDialog.descDefault', { filename });

  return (
    <AlertDialog open={open} onOpenChange={onOpenChange}>
      <AlertDialogContent data-remove-dialog="one">
        <AlertDialogHeader>
          <AlertDialogTitle className="flex items-center gap-2">
            <Icon name="trash" className="size-5 text-destructive" />
            {t('deleteDialog.title')}
          </AlertDialogTitle>
          <AlertDialogDescription className="break-words [unicode-bidi:plaintext]">{description}</AlertDialogDescription>
        </AlertDialogHeader>
        {completed && onDisk === true && !checking && (
          <DeleteFilePanel
            checked={deleteFile}
            onChange={setDeleteFile}
            label={t('deleteDialog.alsoDeleteFile')}
            hint={t('deleteDialog.deleteFileHint')}
          />
        )}
        {hasParts && <RemoveNote tone="amber">{t('deleteDialog.segmentsNote')}</RemoveNote>}
        {completed && onDisk === false && !checking && <RemoveNote tone="orange">{t('deleteDialog.movedNote')}</RemoveNote>}
        <AlertDialogFooter>
          <AlertDialogCancel onClick={() => setDeleteFile(false)}>{t('common.cancel')}</AlertDialogCancel>
          <Button variant="destructive" onClick={confirm} data-confirm="">
            {deleteFile ? t('deleteDialog.removeAndDelete') : t('common.remove')}
          </Button>
        </AlertDialogFooter>
      </AlertDialogContent>
    </AlertDialog>
  );
}
