import { i18n } from '@/i18n/i18n';
import { figure, formatNumber } from '@/lib/format';

/**
 * The chip text of a queue's next scheduled start, or null for no chip, in the
 * page's language, short as the chip stands beside the queue's name in a
 * narrow row, but always a duration: French "14 h 1" read as the clock time
 * 14:01, so its minutes keep their unit ("14 h 1 min").
 */
export function formatCountdown(seconds: number | null | undefined, lng: string = i18n.language): string | null {
  if (seconds === null || seconds === undefined || !Number.isFinite(seconds)) return null;
  const text = (key: string, values?: Record<string, number>) => {
    const shown = Object.fromEntries(Object.entries(values ?? {}).map(([k, v]) => [k, formatNumber(v, 0, 0, lng)]));
    return figure(i18n.t(key, { ...shown, lng }) as string, lng);
  };
  if (seconds < 60) return i18n.t('units.startingSoon', { lng }) as string;
  const h = Math.floor(seconds / 3600);
  const m = Math.floor((seconds % 3600) / 60);
  if (h === 0) return text('units.countdownMinutes', { m });
  if (h < 24) return text('units.countdownHoursMinutes', { h, m });
  return text('units.countdownDaysHours', { d: Math.floor(h / 24), h: h % 24 });
}
