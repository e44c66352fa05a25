import { translate } from '@/i18n/i18n';
import { intakeClipboardLinks } from '@/intake/routes';
import { showToast } from '@/kit/toast';

/** Add › From clipboard: the shared clipboard routine, with its toasts. */
export async function addLinksFromClipboard(): Promise<void> {
  const outcome = await intakeClipboardLinks();
  if (outcome.kind === 'readFailed') showToast('error', translate('toasts.clipboardReadFailed'));
  else if (outcome.kind === 'noLinks') showToast('info', translate('toasts.noUrlsInClipboard'));
}
