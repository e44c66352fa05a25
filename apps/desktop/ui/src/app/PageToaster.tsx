import { useTranslation } from 'react-i18next';
import { textDirection } from '@/i18n/i18n';
import { Toaster } from '@/kit/toast';

/** Toasts sit at the top end corner and read in the page's direction. */
export function PageToaster() {
  useTranslation();
  const rtl = textDirection() === 'rtl';
  return <Toaster position={rtl ? 'top-left' : 'top-right'} dir={rtl ? 'rtl' : 'ltr'} />;
}
