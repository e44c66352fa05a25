import { useTranslation } from 'react-i18next';
import { textDirection } from '@/i18n/i18n';
import { usePageCovered } from '@/kit/pageCover';
import { TOAST_DURATION_MS, Toaster } from '@/kit/toast';
import type { ResolvedTheme } from '@/styles/theme';
import { useUpdateStatusStore } from '@/stores/updateStatusStore';
import { useBannerDismissal } from '@/update/bannerStore';

/** The gap between the window's bottom edge and the lowest toast. */
export const TOAST_BOTTOM_OFFSET_PX = 16;
/** Room kept clear above the update banner, whose buttons sit at the same end. */
const UPDATE_BANNER_CLEARANCE_PX = 56;

/**
 * Toasts sit at the bottom end corner, over the list's last rows, and read
 * in the page's direction. At the top they stood over the search box and the
 * sort controls for a whole queue run. While a dialog is open they stay out
 * of sight (the ones asked for meanwhile wait for it to close, `showToast`).
 */
export function PageToaster({ theme }: { theme?: ResolvedTheme }) {
  useTranslation();
  const covered = usePageCovered();
  const rtl = textDirection() === 'rtl';
  const status = useUpdateStatusStore((s) => s.status);
  const bannerLater = useBannerDismissal((s) => s.later);
  const banner = !bannerLater && (status === 'ready' || status === 'installing');
  return (
    <Toaster
      position={rtl ? 'bottom-left' : 'bottom-right'}
      offset={{ bottom: TOAST_BOTTOM_OFFSET_PX + (banner ? UPDATE_BANNER_CLEARANCE_PX : 0) }}
      dir={rtl ? 'rtl' : 'ltr'}
      style={covered ? { visibility: 'hidden' } : undefined}
      // Swiped away sideways, toward the window's edge, as they always were.
      swipeDirections={[rtl ? 'left' : 'right']}
      theme={theme}
      closeButton
      duration={TOAST_DURATION_MS}
      toastOptions={{ className: 'text-xs' }}
    />
  );
}
