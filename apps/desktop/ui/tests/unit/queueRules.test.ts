import { describe, expect, it } from 'vitest';
import { formatCountdown } from '@/queues/formatCountdown';
import { buildQueueOptions, initialQueueForm, speedLimitFromInput, toggleDay, type QueueForm } from '@/queues/queueForm';
import {
  TIME_PRESETS,
  formatTimeLabel,
  parseTimeParts,
  partsToTimeText,
  presetLabel,
  stepHours,
  stepMinutes,
  typedHours,
  typedMinutes,
  usesTwentyFourHours,
} from '@/queues/timeParts';
import { NIL_UUID, type Queue, type Weekday } from '@/types';

describe('formatCountdown', () => {
  it.each([
    [null, null],
    [undefined, null],
    [59, 'Starting soon'],
    [0, 'Starting soon'],
    [-3, 'Starting soon'],
    [60, '1m'],
    [3599, '59m'],
    [3600, '1h 0m'],
    [86399, '23h 59m'],
    [86400, '1d 0h'],
    [90000, '1d 1h'],
  ])('%s seconds read %s', (seconds, text) => {
    expect(formatCountdown(seconds)).toBe(text);
  });

  // A queue that starts at 23:00, seen at 8:59 in the morning: a duration in
  // every language, never a clock time ("14 h 1" read as 14:01).
  it.each([
    ['en', 50460, '14h 1m'],
    ['fr', 50460, '14 h 1 min'],
    ['ar', 50460, '\u206714س 1د\u2069'],
    ['fr', 32460, '9 h 1 min'],
    ['fr', 600, '10 min'],
    ['fr', 90000, '1 j 1 h'],
    ['fr', 30, 'Démarrage imminent'],
    ['ar', 32460, '\u20679س 1د\u2069'],
    ['ar', 600, '\u206710د\u2069'],
    ['ar', 30, 'يبدأ قريبًا'],
  ])('in %s, %s seconds read %s', (language, seconds, text) => {
    expect(formatCountdown(seconds, language)).toBe(text);
  });
});

describe('time picker conversions', () => {
  it.each([
    [{ hours: 12, minutes: 0, period: 'AM' as const }, '00:00'],
    [{ hours: 12, minutes: 0, period: 'PM' as const }, '12:00'],
    [{ hours: 11, minutes: 0, period: 'PM' as const }, '23:00'],
    [{ hours: 9, minutes: 5, period: 'AM' as const }, '09:05'],
  ])('12-hour %o gives %s', (parts, text) => {
    expect(partsToTimeText(parts, false)).toBe(text);
  });

  it('a stored time with seconds shows without them and comes back without them', () => {
    expect(formatTimeLabel('09:00:00', false)).toBe('9:00 AM');
    expect(partsToTimeText(parseTimeParts('09:00:00', false), false)).toBe('09:00');
  });

  it.each([
    ['09:05', true, '09:05'],
    ['09:05', false, '9:05 AM'],
    ['12:30', false, '12:30 PM'],
    ['00:15', false, '12:15 AM'],
    ['23:00', false, '11:00 PM'],
    [null, false, ''],
  ])('the label of %s (24-hour %s) is "%s"', (value, use24, label) => {
    expect(formatTimeLabel(value, use24)).toBe(label);
  });

  it.each([
    ['minute down from 0 wraps to 55, hour kept', stepMinutes({ hours: 7, minutes: 0, period: 'AM' }, -1), { hours: 7, minutes: 55 }],
    ['minute up from 55 wraps to 0, hour kept', stepMinutes({ hours: 7, minutes: 55, period: 'AM' }, 1), { hours: 7, minutes: 0 }],
    ['12-hour up from 12 wraps to 1', stepHours({ hours: 12, minutes: 0, period: 'AM' }, 1, false), { hours: 1, minutes: 0 }],
    ['12-hour down from 1 wraps to 12', stepHours({ hours: 1, minutes: 0, period: 'AM' }, -1, false), { hours: 12, minutes: 0 }],
    ['24-hour up from 23 wraps to 0', stepHours({ hours: 23, minutes: 0, period: 'PM' }, 1, true), { hours: 0, minutes: 0 }],
  ])('%s', (_name, parts, expected) => {
    expect(parts).toMatchObject(expected);
  });

  it.each([
    ['hours', '75', true, 23],
    ['hours', '75', false, 12],
    ['hours', '0', false, 1],
    ['hours', 'abc', true, 0],
    ['hours', 'abc', false, 1],
    ['minutes', '75', false, 59],
    ['minutes', 'abc', false, 0],
  ])('typed %s "%s" (24-hour %s) gives %d', (field, text, use24, value) => {
    expect(field === 'hours' ? typedHours(text, use24) : typedMinutes(text)).toBe(value);
  });

  it('an empty value starts at the current hour with 0 minutes', () => {
    const now = new Date(2026, 0, 1, 0, 42);
    expect(parseTimeParts(null, false, now)).toEqual({ hours: 12, minutes: 0, period: 'AM' });
    expect(parseTimeParts(null, true, new Date(2026, 0, 1, 15, 1))).toEqual({ hours: 15, minutes: 0, period: 'PM' });
  });

  it('the presets read 6 AM to 3 AM, and 6:00 to 3:00 in 24-hour mode', () => {
    expect(TIME_PRESETS.map((t) => presetLabel(t, false))).toEqual(['6 AM', '9 AM', '12 PM', '6 PM', '9 PM', '11 PM', '12 AM', '3 AM']);
    expect(TIME_PRESETS.map((t) => presetLabel(t, true))).toEqual(['6:00', '9:00', '12:00', '18:00', '21:00', '23:00', '0:00', '3:00']);
  });
});

const queue = (extra: Partial<Queue> = {}): Queue => ({
  id: '33333333-3333-4333-8333-333333333333',
  name: 'Films',
  color: '#dc2626',
  icon: null,
  max_concurrent: 3,
  speed_limit: null,
  segment_count: null,
  schedule: null,
  post_action: 'none',
  created_at: '2026-01-01T00:00:00Z',
  ...extra,
});

const form = (extra: Partial<QueueForm> = {}): QueueForm => ({ ...initialQueueForm(null, () => 0), ...extra });

describe('the options payload', () => {
  it.each([
    ['speed 0 means no limit', form({ speedLimitKb: 0 }), { speed_limit: null }],
    ['speed 512 KB/s is sent in bytes', form({ speedLimitKb: 512 }), { speed_limit: 524288 }],
    ['schedule off clears it', form({ scheduleOn: false, startTime: '09:00' }), { schedule: null }],
    [
      'schedule on without times sends both as null',
      form({ scheduleOn: true, days: ['mon'] }),
      { schedule: { enabled: true, start_time: null, stop_time: null, days: ['mon'] } },
    ],
    ['run command with an empty text', form({ action: 'run_command', command: '' }), { post_action: { run_command: '' } }],
    ['a cleared icon is null', form({ icon: null }), { icon: null }],
    ['a plain action is its text', form({ action: 'hibernate' }), { post_action: 'hibernate' }],
  ])('%s', (_name, input, expected) => {
    expect(buildQueueOptions(input)).toMatchObject(expected);
  });

  it.each<[string, Weekday[], Weekday[], Weekday[]]>([
    ['wed switched on after mon and tue', ['mon', 'tue'], ['wed'], ['mon', 'tue', 'wed']],
    ['mon switched off and on again', ['mon', 'tue', 'wed'], ['mon', 'mon'], ['tue', 'wed', 'mon']],
    ['every day switched off', ['mon'], ['mon'], []],
  ])('days: %s', (_name, start, presses, expected) => {
    const days = presses.reduce((list, day) => toggleDay(list, day), start);
    expect(buildQueueOptions(form({ scheduleOn: true, days })).schedule?.days).toEqual(expected);
  });

  it.each([
    ['1.9', 1],
    ['', null],
    ['-5', null],
    ['0', 0],
    ['512', 512],
  ])('the speed text "%s" gives %s', (text, value) => {
    expect(speedLimitFromInput(text)).toBe(value);
  });
});

describe("the editor's initial values", () => {
  it.each([
    ['create mode', null, { name: '', icon: null, maxConcurrent: 4, speedLimitKb: null, scheduleOn: false, action: 'none', days: ['mon', 'tue', 'wed', 'thu', 'fri', 'sat', 'sun'] }],
    ['1,500,000 B/s shows 1465 KB/s', queue({ speed_limit: 1_500_000 }), { speedLimitKb: 1465 }],
    ['a 0 limit shows no limit', queue({ speed_limit: 0 }), { speedLimitKb: null }],
    ['the engine form of run command', queue({ post_action: { runcommand: 'echo a' } }), { action: 'run_command', command: 'echo a' }],
    ['the page form of run command', queue({ post_action: { run_command: 'echo b' } }), { action: 'run_command', command: 'echo b' }],
    [
      'a schedule is taken as stored',
      queue({ schedule: { enabled: false, start_time: '09:00:00', stop_time: null, days: ['fri'] } }),
      { scheduleOn: false, startTime: '09:00:00', stopTime: null, days: ['fri'] },
    ],
    ['an unknown action shows no choice', queue({ post_action: 'reboot' as never }), { action: '', keptPostAction: 'reboot' }],
  ])('%s', (_name, record, expected) => {
    expect(initialQueueForm(record)).toMatchObject(expected);
  });

  it('a new queue draws its colour from the palette', () => {
    expect(initialQueueForm(null, () => 0).color).toBe('#49ab84');
    expect(initialQueueForm(null, () => 0.9999).color).toBe('#89c8af');
  });

  it('an unknown action is saved back unchanged unless another is picked', () => {
    const kept = initialQueueForm(queue({ post_action: { reboot: true } as never }));
    expect(buildQueueOptions(kept).post_action).toEqual({ reboot: true });
    expect(buildQueueOptions({ ...kept, action: 'notify' }).post_action).toBe('notify');
  });

  it('the Default queue keeps its nil id out of the form', () => {
    expect(initialQueueForm(queue({ id: NIL_UUID, name: 'Default' })).name).toBe('Default');
  });
});

describe('the picker follows the language\'s clock', () => {
  it.each([
    ['en', false],
    ['fr', true],
    ['ar', false],
  ])('%s reads 24 hours: %s', (language, expected) => expect(usesTwentyFourHours(language)).toBe(expected));

  it('writes the halves of the day in the language\'s words', () => {
    const arabic = { AM: 'ص', PM: 'م' };
    expect(formatTimeLabel('21:05', false, arabic)).toBe('9:05 م');
    expect(presetLabel('06:00', false, arabic)).toBe('6 ص');
    expect(presetLabel('21:00', true)).toBe('21:00');
  });
});
