import type { ButtonHTMLAttributes } from 'react';
import { cn } from '@/kit/cn';

/** A small square button of the console's strips, named by its title. */
export function ConsoleButton({ className, title, ...props }: ButtonHTMLAttributes<HTMLButtonElement> & { title: string }) {
  return (
    <button
      type="button"
      title={title}
      aria-label={title}
      className={cn(
        'inline-flex size-7 items-center justify-center rounded-md text-dark-600 outline-none transition-colors duration-150',
        'hover:bg-dark-100 focus-visible:ring-2 focus-visible:ring-primary-700 dark:text-dark-300 dark:hover:bg-dark-750',
        className,
      )}
      {...props}
    />
  );
}
