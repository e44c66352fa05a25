import { useTranslation } from 'react-i18next';
import { PageProviders } from './PageProviders';
import { PageToaster } from './PageToaster';
import { useStartSettings } from './startSettings';

function Welcome() {
  const { t } = useTranslation();
  return (
    <main className="flex h-screen flex-col items-center justify-center gap-2 p-8 text-center">
      <h1 className="text-2xl font-medium text-dark-900 dark:text-dark-100">{t('welcome.title')}</h1>
      <p className="text-sm text-muted-foreground">{t('welcome.subtitle')}</p>
    </main>
  );
}

export function AppRoot() {
  useStartSettings();
  return (
    <PageProviders>
      <Welcome />
      <PageToaster />
    </PageProviders>
  );
}
