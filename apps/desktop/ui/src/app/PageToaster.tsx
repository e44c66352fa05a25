import { useTranslation } from 'react-i18next';
import { textDirection } from '@/i18n/i18n';
import { TOAST_DURATION_MS, Toaster } from '@/kit/toast';
import type { ResolvedTheme } from '@/styles/theme';

/** Toasts sit at the top end corner and read in the page's direction. */
export function PageToaster({ theme }: { theme?: ResolvedTheme }) {
  useTranslation();
  const rtl = textDirection() === 'rtl';
  return (
    <Toaster
      position={rtl ? 'top-left' : 'top-right'}
      dir={rtl ? 'rtl' : 'ltr'}
      theme={theme}
      closeButton
      duration={TOAST_DURATION_MS}
      toastOptions={{ className: 'text-xs' }}
    />
  );
}
