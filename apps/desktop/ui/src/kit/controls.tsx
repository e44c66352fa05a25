import { forwardRef, type ComponentPropsWithoutRef } from 'react';
import { Checkbox as CheckboxPrimitive, Progress as ProgressPrimitive, Slider as SliderPrimitive, Switch as SwitchPrimitive } from 'radix-ui';
import { cn } from './cn';
import { CheckGlyph } from './Select';

const focusRing = 'outline-none focus-visible:ring-2 focus-visible:ring-primary-700';

/** The thumb travels toward the end side: rightward in ltr, leftward in rtl. */
export const Switch = forwardRef<HTMLButtonElement, ComponentPropsWithoutRef<typeof SwitchPrimitive.Root>>(
  function Switch({ className, ...props }, ref) {
    return (
      <SwitchPrimitive.Root
        ref={ref}
        className={cn(
          'peer inline-flex h-6 w-11 shrink-0 items-center rounded-full border-2 border-transparent transition-colors duration-150',
          'data-[state=checked]:bg-primary-600 data-[state=unchecked]:bg-dark-300 dark:data-[state=unchecked]:bg-dark-600',
          'disabled:cursor-not-allowed disabled:opacity-50',
          focusRing,
          className,
        )}
        {...props}
      >
        <SwitchPrimitive.Thumb
          className={cn(
            'pointer-events-none block size-5 rounded-full bg-white shadow-sm transition-transform duration-150',
            'data-[state=unchecked]:translate-x-0 data-[state=checked]:translate-x-5 rtl:data-[state=checked]:-translate-x-5',
          )}
        />
      </SwitchPrimitive.Root>
    );
  },
);

export const Slider = forwardRef<HTMLSpanElement, ComponentPropsWithoutRef<typeof SliderPrimitive.Root>>(
  function Slider({ className, ...props }, ref) {
    return (
      <SliderPrimitive.Root
        ref={ref}
        className={cn(
          'relative flex w-full touch-none select-none items-center data-[disabled]:opacity-50',
          className,
        )}
        {...props}
      >
        <SliderPrimitive.Track className="relative h-2 w-full grow overflow-hidden rounded-full bg-secondary">
          <SliderPrimitive.Range className="absolute h-full bg-primary" />
        </SliderPrimitive.Track>
        <SliderPrimitive.Thumb
          className={cn(
            'block size-5 rounded-full border-2 border-primary bg-background transition-colors duration-150',
            'outline-none focus-visible:ring-2 focus-visible:ring-ring focus-visible:ring-offset-2 focus-visible:ring-offset-background',
          )}
        />
      </SliderPrimitive.Root>
    );
  },
);

export const Checkbox = forwardRef<HTMLButtonElement, ComponentPropsWithoutRef<typeof CheckboxPrimitive.Root>>(
  function Checkbox({ className, ...props }, ref) {
    return (
      <CheckboxPrimitive.Root
        ref={ref}
        className={cn(
          'peer inline-flex size-5 shrink-0 items-center justify-center rounded border border-dark-500 bg-white dark:bg-dark-750',
          'data-[state=checked]:border-primary-600 data-[state=checked]:bg-primary-600 data-[state=checked]:text-white',
          'disabled:cursor-not-allowed disabled:opacity-50',
          focusRing,
          className,
        )}
        {...props}
      >
        <CheckboxPrimitive.Indicator className="flex items-center justify-center text-current">
          <CheckGlyph className="size-3" />
        </CheckboxPrimitive.Indicator>
      </CheckboxPrimitive.Root>
    );
  },
);

/**
 * Fills from the page's start side: from the right in a right-to-left page.
 * The fill is a block as wide as the value, which its track lays out at its
 * own start edge, so no direction is read here.
 */
export const Progress = forwardRef<HTMLDivElement, ComponentPropsWithoutRef<typeof ProgressPrimitive.Root>>(
  function Progress({ className, value, ...props }, ref) {
    const shown = Math.min(100, Math.max(0, value ?? 0));
    return (
      <ProgressPrimitive.Root
        ref={ref}
        value={shown}
        className={cn('relative h-2 w-full overflow-hidden rounded-full bg-dark-200 dark:bg-dark-700', className)}
        {...props}
      >
        <ProgressPrimitive.Indicator
          data-bar-fill=""
          className="h-full bg-primary-600 transition-[width] duration-150"
          style={{ width: `${shown}%` }}
        />
      </ProgressPrimitive.Root>
    );
  },
);
