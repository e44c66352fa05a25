import { translate } from '@/i18n/i18n';
import type { Download } from '@/types';

const REASONS = new Set(['no_ffmpeg', 'join_failed', 'unreadable']);

/** "Saved without sound: <why>" for a completed stream kept without its sound, else null. */
export function savedWithoutSoundText(
  download: Pick<Download, 'status' | 'saved_without_sound'> | undefined,
  t: (key: string, values?: Record<string, unknown>) => string = translate,
): string | null {
  const why = download?.saved_without_sound;
  if (download?.status !== 'completed' || typeof why !== 'string' || why === '') return null;
  // A reason a newer engine knows and this page does not still says that the sound is missing.
  const reason = t(`downloadItem.soundLeftOut.${REASONS.has(why) ? why : 'other'}`);
  return t('downloadItem.savedWithoutSound', { reason });
}
