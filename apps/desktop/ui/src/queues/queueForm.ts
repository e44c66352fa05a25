import type { IconName } from '@/icons/Icon';
import { postActionCommand, type Queue, type Schedule, type Weekday } from '@/types';

export const QUEUE_COLOR_PALETTE = [
  '#49ab84', '#16a34a', '#dc2626', '#ea580c', '#db2777',
  '#0d9488', '#2563eb', '#737373', '#33785c', '#b91c1c',
  '#c2410c', '#0f766e', '#1d4ed8', '#404040', '#89c8af',
] as const;

export const QUEUE_ICON_EMOJIS = [
  '📁', '📂', '📦', '🎵', '🎬', '📚', '🖼️', '📄', '💼', '🎮',
  '📱', '💻', '🔧', '📝', '🎨', '📷', '🎧', '📺', '🔒', '⭐',
] as const;

export const WEEKDAYS: readonly Weekday[] = ['mon', 'tue', 'wed', 'thu', 'fri', 'sat', 'sun'];

export type PostActionChoice = 'none' | 'notify' | 'sleep' | 'shutdown' | 'hibernate' | 'run_command';

/** The finishing actions in the select's order; the glyph is drawn by the dialog. */
export const POST_ACTION_CHOICES: ReadonlyArray<{ value: PostActionChoice; key: string; glyph: IconName | 'power' }> = [
  { value: 'none', key: 'queueDialog.postAction.none', glyph: 'play' },
  { value: 'notify', key: 'queueDialog.postAction.notify', glyph: 'bell' },
  { value: 'sleep', key: 'queueDialog.postAction.sleep', glyph: 'moon' },
  { value: 'shutdown', key: 'queueDialog.postAction.shutdown', glyph: 'power' },
  { value: 'hibernate', key: 'queueDialog.postAction.hibernate', glyph: 'moon' },
  { value: 'run_command', key: 'queueDialog.postAction.runCommand', glyph: 'terminal' },
];

const CHOICE_VALUES = new Set<string>(POST_ACTION_CHOICES.map((c) => c.value));

export interface QueueForm {
  name: string;
  color: string;
  icon: string | null;
  maxConcurrent: number;
  speedLimitKb: number | null;
  scheduleOn: boolean;
  startTime: string | null;
  stopTime: string | null;
  days: Weekday[];
  /** A choice of the select, or "" while the stored action is of a form the select does not know. */
  action: PostActionChoice | '';
  command: string;
  /** The stored action of an unknown form, saved back as it was unless another is picked. */
  keptPostAction: unknown;
}

export function initialQueueForm(queue: Queue | null | undefined, random: () => number = Math.random): QueueForm {
  if (!queue) {
    return {
      name: '',
      color: QUEUE_COLOR_PALETTE[Math.min(QUEUE_COLOR_PALETTE.length - 1, Math.floor(random() * QUEUE_COLOR_PALETTE.length))],
      icon: null,
      maxConcurrent: 4,
      speedLimitKb: null,
      scheduleOn: false,
      startTime: null,
      stopTime: null,
      days: [...WEEKDAYS],
      action: 'none',
      command: '',
      keptPostAction: undefined,
    };
  }
  const schedule = queue.schedule ?? null;
  const command = postActionCommand(queue.post_action);
  const stored = queue.post_action as unknown;
  const known = typeof stored === 'string' && CHOICE_VALUES.has(stored) && stored !== 'run_command';
  return {
    name: queue.name,
    color: queue.color,
    icon: queue.icon ?? null,
    maxConcurrent: queue.max_concurrent,
    speedLimitKb: queue.speed_limit ? Math.round(queue.speed_limit / 1024) : null,
    scheduleOn: schedule ? schedule.enabled === true : false,
    startTime: schedule ? (schedule.start_time ?? null) : null,
    stopTime: schedule ? (schedule.stop_time ?? null) : null,
    days: schedule && Array.isArray(schedule.days) ? [...schedule.days] : [...WEEKDAYS],
    action: command !== null ? 'run_command' : known ? (stored as PostActionChoice) : '',
    command: command ?? '',
    keptPostAction: command === null && !known ? stored : undefined,
  };
}

/**
 * The speed field's text as KB/s: empty gives no limit, otherwise the integer
 * the text starts with. A negative value also means no limit, since the
 * engine would refuse the whole queue for it.
 */
export function speedLimitFromInput(text: string): number | null {
  if (text.trim() === '') return null;
  const value = parseInt(text.trim(), 10);
  if (Number.isNaN(value) || value < 0) return null;
  return value;
}

/** A pressed day leaves the list, or joins it at the end: the list keeps the order days were switched on. */
export function toggleDay(days: readonly Weekday[], day: Weekday): Weekday[] {
  return days.includes(day) ? days.filter((d) => d !== day) : [...days, day];
}

export interface QueueOptionsPayload {
  max_concurrent: number;
  speed_limit: number | null;
  schedule: Schedule | null;
  post_action: unknown;
  color: string;
  icon: string | null;
}

/** The options sent to the engine and kept in the page's store; null clears a field. */
export function buildQueueOptions(form: QueueForm): QueueOptionsPayload {
  let postAction: unknown;
  if (form.action === 'run_command') postAction = { run_command: form.command };
  else if (form.action === '') postAction = form.keptPostAction;
  else postAction = form.action;
  return {
    max_concurrent: form.maxConcurrent,
    speed_limit: form.speedLimitKb ? form.speedLimitKb * 1024 : null,
    schedule: form.scheduleOn
      ? { enabled: true, start_time: form.startTime, stop_time: form.stopTime, days: [...form.days] }
      : null,
    post_action: postAction,
    color: form.color,
    icon: form.icon ?? null,
  };
}
