export type Period = 'AM' | 'PM';

export interface TimeParts {
  hours: number;
  minutes: number;
  period: Period;
}

/** The integer a text starts with (a sign allowed), or 0 when there is none. */
export function readLeadingInteger(text: string): number {
  const value = parseInt(text.trim(), 10);
  return Number.isNaN(value) ? 0 : value;
}

const pad = (n: number) => String(n).padStart(2, '0');

/** Hours and minutes of a stored time; seconds and fractions are ignored. */
function readTime(value: string): { h: number; m: number } {
  const [h = '0', m = '0'] = value.split(':');
  return { h: Math.min(23, Math.max(0, readLeadingInteger(h))), m: Math.min(59, Math.max(0, readLeadingInteger(m))) };
}

const twelveHour = (h: number) => (h % 12 === 0 ? 12 : h % 12);

export function parseTimeParts(value: string | null | undefined, use24Hour: boolean, now: Date = new Date()): TimeParts {
  if (!value) {
    const hour = now.getHours();
    return { hours: use24Hour ? hour : twelveHour(hour), minutes: 0, period: hour >= 12 ? 'PM' : 'AM' };
  }
  const { h, m } = readTime(value);
  return { hours: use24Hour ? h : twelveHour(h), minutes: m, period: h >= 12 ? 'PM' : 'AM' };
}

export function partsToTimeText(parts: TimeParts, use24Hour: boolean): string {
  let hours = parts.hours;
  if (!use24Hour) {
    if (parts.period === 'PM' && hours !== 12) hours += 12;
    if (parts.period === 'AM' && hours === 12) hours = 0;
  }
  return `${pad(hours)}:${pad(parts.minutes)}`;
}

/** How the page's language writes the two halves of the day (English by default). */
export type PeriodNames = Record<Period, string>;
const ENGLISH_PERIODS: PeriodNames = { AM: 'AM', PM: 'PM' };

export function formatTimeLabel(value: string | null | undefined, use24Hour: boolean, periods: PeriodNames = ENGLISH_PERIODS): string {
  if (!value) return '';
  const { h, m } = readTime(value);
  if (use24Hour) return `${pad(h)}:${pad(m)}`;
  return `${twelveHour(h)}:${pad(m)} ${periods[h < 12 ? 'AM' : 'PM']}`;
}

/** Whether a language reads the clock in 24 hours (French does, English and Arabic count to 12). */
export function usesTwentyFourHours(language: string): boolean {
  try {
    const cycle = new Intl.DateTimeFormat(language, { hour: 'numeric' }).resolvedOptions().hourCycle;
    return cycle === 'h23' || cycle === 'h24';
  } catch {
    return false;
  }
}

export const hourRange = (use24Hour: boolean) => (use24Hour ? { min: 0, max: 23 } : { min: 1, max: 12 });

export function stepHours(parts: TimeParts, delta: 1 | -1, use24Hour: boolean): TimeParts {
  const { min, max } = hourRange(use24Hour);
  let hours = parts.hours + delta;
  if (hours > max) hours = min;
  if (hours < min) hours = max;
  return { ...parts, hours };
}

/** Five-minute steps that wrap within the hour: no carry into the hours. */
export function stepMinutes(parts: TimeParts, delta: 1 | -1): TimeParts {
  let minutes = parts.minutes + delta * 5;
  if (minutes >= 60) minutes = 0;
  if (minutes < 0) minutes = 55;
  return { ...parts, minutes };
}

export function typedHours(text: string, use24Hour: boolean): number {
  const { min, max } = hourRange(use24Hour);
  return Math.min(max, Math.max(min, readLeadingInteger(text)));
}

export function typedMinutes(text: string): number {
  return Math.min(59, Math.max(0, readLeadingInteger(text)));
}

export const togglePeriod = (parts: TimeParts): TimeParts => ({ ...parts, period: parts.period === 'AM' ? 'PM' : 'AM' });

export const TIME_PRESETS = ['06:00', '09:00', '12:00', '18:00', '21:00', '23:00', '00:00', '03:00'] as const;

export function presetLabel(time: string, use24Hour: boolean, periods: PeriodNames = ENGLISH_PERIODS): string {
  if (use24Hour) {
    const { h, m } = readTime(time);
    return `${h}:${pad(m)}`;
  }
  return formatTimeLabel(time, false, periods).replace(':00', '');
}
