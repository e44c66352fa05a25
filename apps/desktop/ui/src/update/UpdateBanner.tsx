import { useTranslation } from 'react-i18next';
import { Button } from '@/kit/Button';
import { useUpdateStatusStore } from '@/stores/updateStatusStore';
import { useBannerDismissal } from './bannerStore';
import { installUpdateWithToast } from './updateFlow';

/** The strip at the foot of the content column while an update waits or installs. */
export function UpdateBanner() {
  const { t } = useTranslation();
  const status = useUpdateStatusStore((s) => s.status);
  const version = useUpdateStatusStore((s) => s.version) ?? '';
  const later = useBannerDismissal((s) => s.later);
  const dismiss = useBannerDismissal((s) => s.dismiss);
  if (later || (status !== 'ready' && status !== 'installing')) return null;
  const installing = status === 'installing';
  return (
    <div
      role="status"
      data-testid="update-banner"
      className="flex shrink-0 items-center gap-3 border-t border-dark-200 bg-primary-50 px-4 py-2 text-sm dark:border-dark-700 dark:bg-primary-900/30"
    >
      <span aria-hidden className="size-2 shrink-0 rounded-full bg-primary-600" />
      <p className="min-w-0 flex-1 truncate">
        <span className="font-medium text-dark-900 dark:text-dark-100">{t('update.ready', { version })}</span>
        <span className="text-muted-foreground">{' · '}{t('update.readyDesc')}</span>
      </p>
      <Button variant="ghost" size="sm" disabled={installing} onClick={dismiss}>
        {t('update.later')}
      </Button>
      <Button size="sm" disabled={installing} onClick={() => void installUpdateWithToast()}>
        {installing ? t('update.installing') : t('update.restart')}
      </Button>
    </div>
  );
}
