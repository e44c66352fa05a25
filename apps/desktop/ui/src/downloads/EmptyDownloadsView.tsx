import { useTranslation } from 'react-i18next';
import { Icon } from '@/icons/Icon';
import { Button } from '@/kit/Button';
import { useUiStore } from '@/stores/uiStore';

function NoMatch() {
  const { t } = useTranslation();
  return (
    <div className="flex h-full flex-col items-center justify-center gap-2 p-8 text-center animate-[pane-grow_0.3s_ease-out]" data-empty="no-match">
      <Icon name="download" className="size-12 opacity-50" />
      <h2 className="text-lg font-medium">{t('downloads.empty.noMatch.title')}</h2>
      <p className="text-sm text-muted-foreground">{t('downloads.empty.noMatch.hint')}</p>
    </div>
  );
}

const pop = (delay: string) => ({ animation: `pane-pop 0.5s ${delay} both` });

function Welcome() {
  const { t } = useTranslation();
  const ui = useUiStore.getState;
  return (
    <main className="flex h-full flex-col items-center justify-center gap-4 overflow-y-auto p-8 text-center animate-[pane-rise_0.4s_ease-out]" data-empty="welcome">
      <div className="relative flex size-28 items-center justify-center rounded-3xl bg-primary/10 text-primary">
        <span style={pop('0.1s')}>
          <Icon name="download" className="size-14" />
        </span>
        <span className="absolute -bottom-2 -end-2 flex size-9 items-center justify-center rounded-xl bg-background shadow" style={pop('0.3s')}>
          <Icon name="paper-clip" className="size-5" />
        </span>
        <span className="absolute -top-2 -start-2 flex size-9 items-center justify-center rounded-xl bg-background text-amber-500 shadow" style={pop('0.4s')}>
          <Icon name="lightning-bolt" className="size-5" />
        </span>
      </div>
      <h1 className="text-2xl font-medium text-dark-900 dark:text-dark-100">{t('welcome.title')}</h1>
      <p className="max-w-md text-sm text-muted-foreground">{t('welcome.subtitle')}</p>
      <div className="flex flex-col gap-3 sm:flex-row">
        <Button size="lg" onClick={() => ui().setShowNewDownloadDialog(true)}>
          <Icon name="download" className="size-5" />
          {t('welcome.addDownload')}
        </Button>
        <Button size="lg" variant="outline" onClick={() => ui().setShowBatchImportDialog(true)}>
          <Icon name="folder-open" className="size-5" />
          {t('welcome.importLinks')}
        </Button>
      </div>
      <p className="text-xs text-muted-foreground" style={{ animation: 'pane-fade 0.4s 0.5s both' }}>
        {t('welcome.tip')}
      </p>
    </main>
  );
}

/** What the pane shows with no rows: the welcome view with no downloads at all, else the no-match view. */
export function EmptyDownloadsView({ hasAnyDownloads }: { hasAnyDownloads: boolean }) {
  return hasAnyDownloads ? <NoMatch /> : <Welcome />;
}
