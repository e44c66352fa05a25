import { useTranslation } from 'react-i18next';
import { Dialog, DialogContent, DialogTitle } from '@/kit/Dialog';
import { useUiStore } from '@/stores/uiStore';
import { AboutView } from './AboutView';

/** The small About dialog of the application menu. */
export function AboutDialog() {
  const { t } = useTranslation();
  const open = useUiStore((s) => s.showAboutDialog);
  const setOpen = useUiStore((s) => s.setShowAboutDialog);
  return (
    <Dialog open={open} onOpenChange={setOpen}>
      <DialogContent aria-describedby={undefined}>
        <DialogTitle className="sr-only">{t('shell.about')}</DialogTitle>
        <AboutView />
      </DialogContent>
    </Dialog>
  );
}
