import { useTranslation } from 'react-i18next';
import { PRODUCT_NAME } from '@/app/MainLayout';
import { PRODUCT_IMAGES } from '@/assets';
import { UpdateStatusPanel } from '@/update/UpdateStatusPanel';
import { ContactList } from './ContactList';
import { MAKER, type MakerValues } from './maker';
import { useAppVersion } from './useAppVersion';

/** Which program and version runs, the update state, and how to reach the maker. */
export function AboutView({ maker = MAKER }: { maker?: MakerValues }) {
  const { t } = useTranslation();
  const version = useAppVersion();
  return (
    <div className="flex flex-col gap-5" data-testid="about-view">
      <div className="flex items-center gap-4">
        <img src={PRODUCT_IMAGES.appIcon} alt="" draggable={false} className="size-16 object-contain" />
        <div className="flex min-w-0 flex-col gap-1">
          <span className="text-2xl font-semibold text-dark-900 dark:text-dark-100">{PRODUCT_NAME}</span>
          <span className="text-sm text-muted-foreground tabular-nums" data-testid="about-version">
            {t('about.subtitle')}
            {' · '}
            {t('about.version', { version })}
          </span>
        </div>
      </div>
      <div className="flex flex-col gap-1 text-sm text-dark-700 dark:text-dark-200">
        <p>{t('about.tagline')}</p>
        <p>{t('about.free')}</p>
      </div>
      <UpdateStatusPanel current={version} />
      <ContactList maker={maker} />
      <p className="text-xs text-muted-foreground">{t('about.copyright')}</p>
    </div>
  );
}
