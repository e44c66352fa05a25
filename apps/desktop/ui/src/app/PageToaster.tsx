import { useTranslation } from 'react-i18next';
import { textDirection } from '@/i18n/i18n';
import { TOAST_DURATION_MS, Toaster } from '@/kit/toast';
import type { ResolvedTheme } from '@/styles/theme';

/** The header bar's height (h-16) and a gap: toasts stand below its buttons, never over them. */
export const TOAST_TOP_OFFSET_PX = 64 + 8;

/** Toasts sit at the top end corner, below the header, and read in the page's direction. */
export function PageToaster({ theme }: { theme?: ResolvedTheme }) {
  useTranslation();
  const rtl = textDirection() === 'rtl';
  return (
    <Toaster
      position={rtl ? 'top-left' : 'top-right'}
      offset={{ top: TOAST_TOP_OFFSET_PX }}
      dir={rtl ? 'rtl' : 'ltr'}
      // Swiped away sideways, toward the window's edge: swiped up, a toast
      // would pass over the header's buttons.
      swipeDirections={[rtl ? 'left' : 'right']}
      theme={theme}
      closeButton
      duration={TOAST_DURATION_MS}
      toastOptions={{ className: 'text-xs' }}
    />
  );
}
