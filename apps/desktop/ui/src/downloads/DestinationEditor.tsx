import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { toError } from '@/bridge/client';
import { engine } from '@/bridge/engine';
import { dialog } from '@/bridge/facilities';
import { Icon } from '@/icons/Icon';
import { Button } from '@/kit/Button';
import { FolderFault } from '@/kit/FolderFault';
import { Input } from '@/kit/Input';
import { showToast } from '@/kit/toast';
import { translate } from '@/i18n/i18n';
import { isRelativeFolder, typedFolder } from '@/lib/folderPath';
import { useDownloadsStore } from '@/stores/downloadsStore';
import { expandHomeFolder } from '@/stores/folders';
import type { Download } from '@/types';

/**
 * Saves a new folder: a completed download's file is moved, any other only
 * changes its folder. Resolves true when the editor may close.
 */
export async function saveDestination(download: Download, typed: string): Promise<boolean> {
  // The row shows the folder the engine keeps: "~/" is the home folder's.
  const destination = await expandHomeFolder(typedFolder(typed));
  if (destination === download.destination) return true;
  try {
    if (download.status === 'completed') {
      await engine.moveDownloadFile(download.id, destination);
      // Said in the dialog's footer: a toast would wait until the dialog closes.
      showToast('success', translate('toasts.fileMoved'), { inDialog: true });
    } else {
      await engine.updateDownload(download.id, { destination });
      showToast('success', translate('toasts.destinationUpdated'), { inDialog: true });
    }
  } catch (reason) {
    const error = toError(reason).message;
    console.error('Failed to update destination:', error);
    showToast('error', translate('toasts.updateDestinationFailed', { error }), { inDialog: true });
    return false;
  }
  useDownloadsStore.getState().updateDownload(download.id, { destination });
  return true;
}

/** The save location line, with its editor. */
export function DestinationEditor({ download, open }: { download: Download; open: boolean }) {
  const { t } = useTranslation();
  const [editing, setEditing] = useState(false);
  const [input, setInput] = useState(download.destination);
  useEffect(() => {
    setInput(download.destination);
    setEditing(false);
  }, [open, download.destination]);
  const completed = download.status === 'completed';
  const browse = async () => {
    try {
      const chosen = await dialog.open({ directory: true, multiple: false, title: t('downloadInfo.selectFolder'), defaultPath: input });
      if (typeof chosen === 'string') setInput(chosen);
    } catch (error) {
      console.error('Failed to open folder picker:', toError(error).message);
    }
  };
  return (
    <div className="flex flex-col gap-2">
      <div className="flex items-center gap-2 text-sm font-medium">
        <Icon name="folder-open" className="size-4 text-muted-foreground" />
        <span className="flex-1">{t('downloadInfo.saveLocation')}</span>
        {!editing && download.status !== 'downloading' && (
          <Button size="sm" variant="ghost" onClick={() => setEditing(true)} data-edit-destination="">
            <Icon name="pencil" className="size-4" />
            {t('common.edit')}
          </Button>
        )}
      </div>
      {!editing ? (
        <p dir="auto" className="break-all rounded-md bg-muted p-2 font-mono text-xs" data-destination="">
          {download.destination}
        </p>
      ) : (
        <div className="flex flex-col gap-2">
          <div className="flex gap-2">
            <Input
              dir="ltr"
              value={input}
              onChange={(e) => setInput(e.target.value)}
              placeholder={t('downloadInfo.destinationPlaceholder')}
              className="font-mono text-xs"
              data-destination-input=""
            />
            <Button variant="outline" size="icon" onClick={() => void browse()} aria-label={t('downloadInfo.selectFolder')}>
              <Icon name="folder-open" className="size-4" />
            </Button>
          </div>
          <FolderFault path={input} required />
          <div className="flex flex-wrap items-center gap-2">
            <Button size="sm" disabled={typedFolder(input) === '' || isRelativeFolder(input)} onClick={() => void saveDestination(download, input).then((done) => done && setEditing(false))} data-save-destination="">
              <Icon name="document-download" className="size-4" />
              {completed ? t('downloadInfo.moveFile') : t('common.save')}
            </Button>
            <Button
              size="sm"
              variant="ghost"
              onClick={() => {
                setEditing(false);
                setInput(download.destination);
              }}
            >
              <Icon name="x" className="size-4" />
              {t('common.cancel')}
            </Button>
          </div>
          {completed && <p className="text-xs text-muted-foreground">{t('downloadInfo.moveHint')}</p>}
        </div>
      )}
    </div>
  );
}
