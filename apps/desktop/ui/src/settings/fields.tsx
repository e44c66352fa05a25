import { useId, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Icon, type IconName } from '@/icons/Icon';
import { Button } from '@/kit/Button';
import { cn } from '@/kit/cn';
import { Switch } from '@/kit/controls';
import { FolderFault } from '@/kit/FolderFault';
import { Input, Label } from '@/kit/Input';

/** A heading with its icon over an indented body. */
export function Section({ icon, title, children, action }: { icon: IconName; title: string; children: ReactNode; action?: ReactNode }) {
  return (
    <section className="flex flex-col gap-3">
      <div className="flex items-center justify-between gap-2">
        <h3 className="flex items-center gap-2 text-sm font-semibold text-dark-900 dark:text-dark-100">
          <Icon name={icon} className="size-4 text-primary-600" />
          {title}
        </h3>
        {action}
      </div>
      <div className="flex flex-col gap-4 ps-6">{children}</div>
    </section>
  );
}

export function Rule() {
  return <hr className="border-dark-200 dark:border-dark-700" />;
}

export function Hint({ children }: { children: ReactNode }) {
  return <p className="text-xs text-muted-foreground">{children}</p>;
}

/** A labelled switch with its hint; the thumb moves toward the end side. */
export function SwitchRow({
  label,
  hint,
  checked,
  onChange,
  testId,
}: {
  label: string;
  hint?: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
  testId?: string;
}) {
  const id = useId();
  return (
    <div className="flex items-center justify-between gap-4">
      <div className="flex min-w-0 flex-col gap-1">
        <Label htmlFor={id}>{label}</Label>
        {hint && <Hint>{hint}</Hint>}
      </div>
      <Switch id={id} checked={checked} onCheckedChange={onChange} data-testid={testId} />
    </div>
  );
}

/**
 * A number field: while typing it shows the text as typed; the stored value,
 * read by `read`, shows again when the field loses focus.
 */
export function NumberField({
  label,
  value,
  read,
  min,
  max,
  hint,
  className,
  after,
  testId,
}: {
  label: string;
  value: number;
  read: (text: string) => void;
  min: number;
  max?: number;
  hint?: ReactNode;
  className?: string;
  after?: ReactNode;
  testId?: string;
}) {
  const id = useId();
  const [draft, setDraft] = useState<string | null>(null);
  return (
    <div className="flex flex-col gap-1.5">
      <Label htmlFor={id}>{label}</Label>
      <div className="flex items-center gap-2">
        <Input
          id={id}
          type="number"
          inputMode="numeric"
          dir="ltr"
          min={min}
          max={max}
          step={1}
          data-testid={testId}
          className={cn('w-32 tabular-nums', className)}
          value={draft ?? String(value)}
          onChange={(event) => {
            setDraft(event.target.value);
            read(event.target.value);
          }}
          onBlur={() => setDraft(null)}
        />
        {after}
      </div>
      {hint && <Hint>{hint}</Hint>}
    </div>
  );
}

/** A text field with an outlined folder button beside it (and optional extras). */
export function FolderField({
  id,
  value,
  placeholder,
  onChange,
  onPick,
  pickLabel,
  extra,
  required = false,
}: {
  id?: string;
  value: string;
  placeholder: string;
  onChange: (text: string) => void;
  onPick: () => void;
  pickLabel: string;
  extra?: ReactNode;
  /** The empty text is a fault too, not "none". */
  required?: boolean;
}) {
  return (
    <>
      <div className="flex items-center gap-2">
        <Input id={id} dir="auto" value={value} placeholder={placeholder} onChange={(e) => onChange(e.target.value)} />
        <Button variant="outline" size="icon" title={pickLabel} aria-label={pickLabel} onClick={onPick}>
          <Icon name="folder-open" className="size-4" />
        </Button>
        {extra}
      </div>
      <FolderFault path={value} required={required} />
    </>
  );
}

export interface OptionCard<V extends string> {
  value: V;
  label: string;
  description: string;
}

/** Cards with a round marker; the chosen one has the primary border and a faint primary ground. */
export function OptionCards<V extends string>({
  options,
  selected,
  onSelect,
  name,
}: {
  options: OptionCard<V>[];
  selected: string;
  onSelect: (value: V) => void;
  name: string;
}) {
  return (
    <div role="radiogroup" aria-label={name} className="flex flex-col gap-2">
      {options.map((option) => {
        const on = option.value === selected;
        return (
          <button
            key={option.value}
            type="button"
            role="radio"
            aria-checked={on}
            data-value={option.value}
            onClick={() => onSelect(option.value)}
            className={cn(
              'flex items-start gap-3 rounded-lg border p-3 text-start transition-colors duration-150 outline-none',
              'focus-visible:ring-2 focus-visible:ring-primary-700',
              on
                ? 'border-primary-600 bg-primary-50 dark:bg-primary-900/30'
                : 'border-dark-200 hover:bg-dark-50 dark:border-dark-700 dark:hover:bg-dark-800',
            )}
          >
            <span
              aria-hidden
              className={cn(
                'mt-0.5 flex size-4 shrink-0 items-center justify-center rounded-full border-2',
                on ? 'border-primary-600' : 'border-dark-400',
              )}
            >
              {on && <span className="size-2 rounded-full bg-primary-600" />}
            </span>
            <span className="flex min-w-0 flex-col gap-0.5 whitespace-normal">
              <span className="text-sm font-medium text-dark-900 dark:text-dark-100">{option.label}</span>
              <span className="text-xs text-muted-foreground">{option.description}</span>
            </span>
          </button>
        );
      })}
    </div>
  );
}

export function useT() {
  return useTranslation().t;
}
