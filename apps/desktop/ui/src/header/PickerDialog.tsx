import type { ReactNode } from 'react';
import { SelectionCheck } from '@/kit/chrome';
import { cn } from '@/kit/cn';
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from '@/kit/Dialog';

export interface PickerChoice {
  value: string;
  label: ReactNode;
  /** Attributes of the row, e.g. the language and direction of its text. */
  lang?: string;
  dir?: 'ltr' | 'rtl';
}

/** A small dialog: a title and a list of choices, the current one checked. */
export function PickerDialog({
  open,
  onOpenChange,
  title,
  choices,
  current,
  onChoose,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  title: string;
  choices: readonly PickerChoice[];
  current: string;
  onChoose: (value: string) => void;
}) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="max-w-xs" aria-describedby={undefined}>
        <DialogHeader>
          <DialogTitle>{title}</DialogTitle>
          <DialogDescription className="sr-only">{title}</DialogDescription>
        </DialogHeader>
        <div role="listbox" aria-label={title} className="flex flex-col gap-1">
          {choices.map((choice) => {
            const selected = choice.value === current;
            return (
              <button
                key={choice.value}
                type="button"
                role="option"
                aria-selected={selected}
                lang={choice.lang}
                dir={choice.dir}
                onClick={() => onChoose(choice.value)}
                className={cn(
                  'flex w-full items-center justify-between gap-3 rounded-md px-3 py-2 text-start text-sm outline-none transition-colors duration-150',
                  'hover:bg-dark-100 focus-visible:ring-2 focus-visible:ring-primary-700 dark:hover:bg-dark-750',
                  selected ? 'font-medium text-dark-900 dark:text-dark-100' : 'text-dark-600 dark:text-dark-300',
                )}
              >
                <span>{choice.label}</span>
                {selected && <SelectionCheck className="text-primary-600" />}
              </button>
            );
          })}
        </div>
      </DialogContent>
    </Dialog>
  );
}
