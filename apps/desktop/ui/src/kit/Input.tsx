import { forwardRef, useLayoutEffect, useRef, type FocusEvent, type InputHTMLAttributes, type LabelHTMLAttributes } from 'react';
import { Label as LabelPrimitive } from 'radix-ui';
import { cn } from './cn';
import { useMergedRef } from './useMergedRef';

export const fieldClasses =
  'h-9 w-full rounded-md border border-dark-200 dark:border-dark-700 bg-white dark:bg-dark-750 px-3 py-2 text-sm ' +
  'text-dark-800 dark:text-dark-100 outline-none transition-colors duration-150 ' +
  'focus:border-primary-300 focus:ring-2 focus:ring-primary-300';

export const Input = forwardRef<HTMLInputElement, InputHTMLAttributes<HTMLInputElement>>(function Input(
  { className, type = 'text', ...props },
  ref,
) {
  return (
    <input
      ref={ref}
      type={type}
      className={cn(
        'peer',
        fieldClasses,
        'placeholder:text-dark-400 dark:placeholder:text-dark-500',
        'disabled:cursor-not-allowed disabled:border-dark-200 disabled:bg-dark-50 dark:disabled:bg-dark-800 disabled:text-dark-500',
        className,
      )}
      {...props}
    />
  );
});

/** Scrolls a field to the end of its text, in either direction of writing. */
function showEnd(field: HTMLInputElement) {
  // Right-to-left fields count their scroll position in negative numbers.
  field.scrollLeft = getComputedStyle(field).direction === 'rtl' ? -field.scrollWidth : field.scrollWidth;
}

/**
 * A folder field: a long path shows its end (the folder the file goes
 * into) whenever it is not being edited, in its own direction of writing.
 */
export const PathInput = forwardRef<HTMLInputElement, Omit<InputHTMLAttributes<HTMLInputElement>, 'dir'>>(function PathInput(
  { onBlur, ...props },
  ref,
) {
  const own = useRef<HTMLInputElement | null>(null);
  const setRefs = useMergedRef(own, ref);
  useLayoutEffect(() => {
    const field = own.current;
    if (field && document.activeElement !== field) showEnd(field);
  }, [props.value]);
  const blurred = (event: FocusEvent<HTMLInputElement>) => {
    showEnd(event.currentTarget);
    onBlur?.(event);
  };
  return <Input ref={setRefs} dir="auto" data-path-input="" onBlur={blurred} {...props} />;
});

export const Label = forwardRef<HTMLLabelElement, LabelHTMLAttributes<HTMLLabelElement>>(function Label(
  { className, ...props },
  ref,
) {
  return (
    <LabelPrimitive.Root
      ref={ref}
      className={cn(
        'text-sm font-medium leading-none select-none peer-disabled:cursor-not-allowed peer-disabled:opacity-70',
        className,
      )}
      {...props}
    />
  );
});
