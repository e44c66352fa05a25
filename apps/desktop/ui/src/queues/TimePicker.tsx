import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { Icon } from '@/icons/Icon';
import { Button, Popover, PopoverContent, PopoverTrigger } from '@/kit';
import { cn } from '@/kit/cn';
import { figure } from '@/lib/format';
import {
  TIME_PRESETS,
  formatTimeLabel,
  parseTimeParts,
  partsToTimeText,
  presetLabel,
  stepHours,
  stepMinutes,
  togglePeriod,
  typedHours,
  typedMinutes,
  usesTwentyFourHours,
  type PeriodNames,
  type TimeParts,
} from './timeParts';

export interface TimePickerProps {
  value: string | null;
  onChange: (value: string | null) => void;
  placeholder?: string;
  disabled?: boolean;
  /** The page language's own clock when not given. */
  use24Hour?: boolean;
  /** Names the trigger for assistive technology. */
  'aria-label'?: string;
}

const pad = (n: number) => String(n).padStart(2, '0');

function StepButton({ up, label, onPress }: { up: boolean; label: string; onPress: () => void }) {
  return (
    <button
      type="button"
      tabIndex={-1}
      aria-label={label}
      onClick={onPress}
      className="flex h-7 w-14 items-center justify-center rounded-md text-dark-500 hover:bg-dark-100 dark:text-dark-400 dark:hover:bg-dark-700"
    >
      <Icon name="chevron-down" className={cn('size-4', up && 'rotate-180')} />
    </button>
  );
}

const fieldClasses =
  'h-12 w-14 rounded-md border border-dark-200 bg-white text-center text-2xl tabular-nums text-dark-900 outline-none ' +
  'focus:border-primary-300 focus:ring-2 focus:ring-primary-300 dark:border-dark-600 dark:bg-dark-750 dark:text-dark-100';

interface TimeColumnProps {
  label: string;
  value: number;
  onStep: (delta: 1 | -1) => void;
  onType: (text: string) => void;
  onEnter: () => void;
}

/**
 * One number with its step buttons; the arrows step it, typing clamps it,
 * Tab skips the buttons, and Enter sets the time as typed, as it would in
 * any other field. Enter goes no further: the dialog around the picker
 * would take it as its own confirmation.
 */
function TimeColumn({ label, value, onStep, onType, onEnter }: TimeColumnProps) {
  const { t } = useTranslation();
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      event.stopPropagation();
      onEnter();
      return;
    }
    if (event.key !== 'ArrowUp' && event.key !== 'ArrowDown') return;
    event.preventDefault();
    onStep(event.key === 'ArrowUp' ? 1 : -1);
  };
  return (
    <div className="flex flex-col items-center gap-1">
      <StepButton up label={t('timePicker.later', { field: label })} onPress={() => onStep(1)} />
      <input
        aria-label={label}
        inputMode="numeric"
        className={fieldClasses}
        value={pad(value)}
        onFocus={(e) => e.currentTarget.select()}
        onChange={(e) => onType(e.currentTarget.value)}
        onKeyDown={onKeyDown}
      />
      <StepButton up={false} label={t('timePicker.earlier', { field: label })} onPress={() => onStep(-1)} />
    </div>
  );
}

/** A time-of-day chooser in the page's language, on the clock that language reads. */
export function TimePicker({ value, onChange, placeholder, disabled = false, use24Hour: given, ...rest }: TimePickerProps) {
  const { t, i18n } = useTranslation();
  const use24Hour = given ?? usesTwentyFourHours(i18n.language);
  const periods: PeriodNames = { AM: t('timePicker.am'), PM: t('timePicker.pm') };
  const [open, setOpen] = useState(false);
  // Inside a dialog the picker keeps to the dialog's scrolling body, beside
  // its field: below it, it stood over the dialog's Cancel in a small window.
  const trigger = useRef<HTMLButtonElement>(null);
  const [body, setBody] = useState<Element | null>(null);
  const onOpenChange = (next: boolean) => {
    if (next) setBody(trigger.current?.closest('[data-dialog-body]') ?? null);
    setOpen(next);
  };
  const [parts, setParts] = useState<TimeParts>(() => parseTimeParts(value, use24Hour));
  useEffect(() => setParts(parseTimeParts(value, use24Hour)), [value, use24Hour]);
  const commit = (next: string | null) => {
    onChange(next);
    setOpen(false);
  };
  const setTime = () => commit(partsToTimeText(parts, use24Hour));
  const hours = (delta: 1 | -1) => setParts((p) => stepHours(p, delta, use24Hour));
  const minutes = (delta: 1 | -1) => setParts((p) => stepMinutes(p, delta));
  return (
    <Popover open={open} onOpenChange={onOpenChange}>
      <PopoverTrigger asChild disabled={disabled}>
        {/* A long hint wraps onto a second line rather than losing its end. */}
        <Button
          ref={trigger}
          variant="outline"
          aria-label={rest['aria-label']}
          className="h-auto min-h-9 w-full justify-start gap-2 whitespace-normal text-start font-normal"
          data-time-picker=""
        >
          <Icon name="clock" className="size-4 shrink-0" />
          {value ? (
            <span>{figure(formatTimeLabel(value, use24Hour, periods), i18n.language)}</span>
          ) : (
            <span className="text-dark-400">{placeholder ?? t('timePicker.selectTime')}</span>
          )}
        </Button>
      </PopoverTrigger>
      <PopoverContent
        align="start"
        className="w-auto p-3"
        {...(body
          ? { side: i18n.dir() === 'rtl' ? ('left' as const) : ('right' as const), collisionBoundary: body, sticky: 'always' as const }
          : {})}
      >
        {/* Hours and minutes read left to right as a clock does in every
            language; the period follows them in the page's direction, so
            Arabic reads hours, minutes, period as the chosen time's label does. */}
        <div className="flex items-center justify-center gap-2" data-time-columns="">
          <div dir="ltr" className="flex items-center gap-2">
            <TimeColumn
              label={t('timePicker.hours')}
              value={parts.hours}
              onStep={hours}
              onType={(text) => setParts((p) => ({ ...p, hours: typedHours(text, use24Hour) }))}
              onEnter={setTime}
            />
            <span className="text-2xl font-medium text-dark-500">:</span>
            <TimeColumn
              label={t('timePicker.minutes')}
              value={parts.minutes}
              onStep={minutes}
              onType={(text) => setParts((p) => ({ ...p, minutes: typedMinutes(text) }))}
              onEnter={setTime}
            />
          </div>
          {use24Hour ? null : (
            <div className="flex flex-col items-center gap-1">
              <StepButton up label={t('timePicker.period')} onPress={() => setParts(togglePeriod)} />
              <button
                type="button"
                aria-label={t('timePicker.period')}
                onClick={() => setParts(togglePeriod)}
                className="flex h-12 w-12 items-center justify-center rounded-md bg-primary-100 text-lg font-medium text-primary-800 dark:bg-primary-900/40 dark:text-primary-300"
              >
                {periods[parts.period]}
              </button>
              <StepButton up={false} label={t('timePicker.period')} onPress={() => setParts(togglePeriod)} />
            </div>
          )}
        </div>
        {/* The presets are a list of choices, not a clock: they read in the
            page's direction, from 6 at the start edge. */}
        <div className="mt-3 grid grid-cols-4 gap-1" data-time-presets="">
          {TIME_PRESETS.map((time) => (
            <Button key={time} size="sm" variant="ghost" className="h-7 px-1 text-xs" onClick={() => setParts(parseTimeParts(time, use24Hour))}>
              {figure(presetLabel(time, use24Hour, periods), i18n.language)}
            </Button>
          ))}
        </div>
        <div className="mt-3 flex items-center justify-between gap-2 border-t border-border pt-3">
          <Button size="sm" variant="ghost" className="text-muted-foreground" onClick={() => commit(null)}>
            {t('timePicker.clear')}
          </Button>
          <Button size="sm" data-time-set="" onClick={setTime}>
            {t('timePicker.setTime')}
          </Button>
        </div>
      </PopoverContent>
    </Popover>
  );
}
