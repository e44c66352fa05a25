import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button } from '@/kit/Button';
import { useUpdateStatusStore, type UpdateStatus } from '@/stores/updateStatusStore';
import { Spinner } from './Spinner';
import { hasUpdateSource, isSystemManaged } from './systemInstall';
import { checkForUpdate, installUpdateWithToast } from './updateFlow';

const BUSY: readonly UpdateStatus[] = ['checking', 'downloading', 'installing'];

function StatusLine({ status, current, version, sourced }: { status: UpdateStatus; current: string; version: string; sourced: boolean }) {
  const { t } = useTranslation();
  if (!sourced && (status === 'idle' || status === 'current')) return <span>{t('update.noSource', { version: current })}</span>;
  switch (status) {
    case 'idle':
      return <span>{t('update.statusIdle', { version: current })}</span>;
    case 'checking':
      return <span>{t('update.statusChecking')}</span>;
    case 'current':
      return <span>{t('update.statusCurrent', { version: current })}</span>;
    case 'downloading':
      return <span>{t('update.statusDownloading', { version })}</span>;
    case 'ready':
      return (
        <span className="flex flex-col">
          <span className="font-medium">{t('update.ready', { version })}</span>
          <span className="text-xs text-muted-foreground">{t('update.readyDesc')}</span>
        </span>
      );
    case 'installing':
      return <span>{t('update.installing')}</span>;
    case 'error':
      return <span>{t('update.statusError')}</span>;
  }
}

/** The "Updates" block of the about view: the flow's state and its one button. */
export function UpdateStatusPanel({ current }: { current: string }) {
  const { t } = useTranslation();
  const status = useUpdateStatusStore((s) => s.status);
  const version = useUpdateStatusStore((s) => s.version) ?? '';
  const [managed, setManaged] = useState(false);
  const [sourced, setSourced] = useState(true);
  useEffect(() => {
    let live = true;
    void isSystemManaged().then((answer) => live && setManaged(answer));
    void hasUpdateSource().then((answer) => live && setSourced(answer));
    return () => {
      live = false;
    };
  }, []);
  const busy = BUSY.includes(status);
  return (
    <section className="flex flex-col gap-2" data-testid="update-panel" data-status={status}>
      <h3 className="text-sm font-medium text-dark-900 dark:text-dark-100">{t('update.title')}</h3>
      <div className="flex items-center gap-3 rounded-lg border border-dark-200 p-3 text-sm dark:border-dark-700">
        <div className="flex min-w-0 flex-1 flex-col gap-1">
          <div className="flex items-center gap-2 tabular-nums" data-testid="update-status-line">
            {busy && <Spinner className="text-primary-600" />}
            {status === 'ready' && <span aria-hidden className="size-2 shrink-0 rounded-full bg-primary-600" />}
            <StatusLine status={status} current={current} version={version} sourced={sourced} />
          </div>
          {managed && <p className="text-xs text-muted-foreground">{t('update.systemManaged')}</p>}
        </div>
        {status === 'ready' ? (
          <Button size="sm" onClick={() => void installUpdateWithToast()}>
            {t('update.restart')}
          </Button>
        ) : (
          <Button variant="secondary" size="sm" disabled={busy || managed || !sourced} onClick={() => void checkForUpdate()}>
            {t('update.check')}
          </Button>
        )}
      </div>
    </section>
  );
}
