import { forwardRef, useRef, type ButtonHTMLAttributes, type MouseEvent } from 'react';
import { cn } from './cn';
import { settlingProps, useSettling } from './settling';
import { useMergedRef } from './useMergedRef';

export type ButtonVariant = 'default' | 'destructive' | 'outline' | 'secondary' | 'ghost';
export type ButtonSize = 'default' | 'sm' | 'lg' | 'icon';

const base =
  'inline-flex items-center justify-center gap-2 whitespace-nowrap rounded-md border border-transparent text-sm font-medium ' +
  'transition-colors duration-150 outline-none focus-visible:ring-2 focus-visible:ring-primary-700 ' +
  'disabled:pointer-events-none disabled:opacity-50';

const variants: Record<ButtonVariant, string> = {
  default: 'bg-primary-600 text-white hover:bg-primary-700',
  destructive: 'bg-danger-600 text-white hover:bg-danger-700 focus-visible:ring-danger-700',
  outline: 'bg-dark-700 text-white hover:bg-dark-600',
  secondary: 'bg-dark-700 text-white hover:bg-dark-600',
  ghost: 'bg-transparent text-dark-700 dark:text-dark-200 hover:bg-dark-100 dark:hover:bg-dark-750',
};

const sizes: Record<ButtonSize, string> = {
  default: 'h-9 px-4 py-2',
  sm: 'h-8 px-2.5 py-1 text-xs',
  lg: 'h-10 px-5 py-2.5',
  icon: 'size-9 text-dark-600 dark:text-dark-300 hover:bg-dark-100 dark:hover:bg-dark-750',
};

const outlineIcon =
  'bg-dark-100 dark:bg-dark-750 text-dark-500 dark:text-dark-400 hover:bg-dark-100 dark:hover:bg-dark-750 hover:text-dark-600 dark:hover:text-dark-300';

export function buttonClasses(variant: ButtonVariant = 'default', size: ButtonSize = 'default', className?: string) {
  return cn(base, variants[variant], sizes[size], variant === 'outline' && size === 'icon' && outlineIcon, className);
}

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
  /**
   * An action that must not take a click meant for what stood there before:
   * it takes none for a moment after it appears, after `settleKey` changes
   * and after it moves (`useSettling`). Never for a way out that leaves the
   * download as it was (Escape, the close button); Cancel only where it
   * stands in place of a dialog that has just left.
   */
  settles?: boolean;
  settleKey?: unknown;
}

export const Button = forwardRef<HTMLButtonElement, ButtonProps>(function Button(
  { variant = 'default', size = 'default', className, type = 'button', settles = false, settleKey, onClickCapture, ...props },
  ref,
) {
  const own = useRef<HTMLButtonElement | null>(null);
  const { settling, refuse } = useSettling(own, settleKey, settles);
  const keep = useMergedRef(own, ref);
  const guard = (event: MouseEvent<HTMLButtonElement>) => {
    if (!refuse(event)) onClickCapture?.(event);
  };
  return (
    <button
      ref={keep}
      type={type}
      className={buttonClasses(variant, size, className)}
      onClickCapture={settles ? guard : onClickCapture}
      {...props}
      {...settlingProps(settling && !props.disabled)}
    />
  );
});
