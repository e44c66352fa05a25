import { forwardRef, type ButtonHTMLAttributes, type HTMLAttributes, type KeyboardEvent, type ReactNode } from 'react';
import { Icon, type IconName } from '@/icons/Icon';
import { cn } from './cn';

export interface ToolButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  icon: IconName;
  label?: ReactNode;
}

/**
 * A header-bar button: a thin icon and its label. In a header too narrow for
 * every label (the `header` container below 52 rem, room for the longest
 * language's labels), the labels leave the line and stay as the hint and the
 * accessible name.
 */
export const ToolButton = forwardRef<HTMLButtonElement, ToolButtonProps>(function ToolButton(
  { icon, label, className, type = 'button', ...props },
  ref,
) {
  return (
    <button
      ref={ref}
      type={type}
      title={typeof label === 'string' ? label : undefined}
      className={cn(
        'inline-flex items-center gap-2 whitespace-nowrap rounded-md p-2 text-sm font-medium text-dark-700 dark:text-dark-200',
        'transition-colors duration-150 hover:bg-dark-100 dark:hover:bg-dark-750',
        'outline-none focus-visible:ring-2 focus-visible:ring-primary-700 disabled:pointer-events-none disabled:opacity-40',
        className,
      )}
      {...props}
    >
      <Icon name={icon} strokeWidth={1.5} className="size-5 shrink-0" />
      {label != null && <span className="@max-[52rem]/header:sr-only">{label}</span>}
    </button>
  );
});

export interface SidebarRowProps extends Omit<HTMLAttributes<HTMLDivElement>, 'onClick'> {
  icon: IconName;
  label: string;
  active?: boolean;
  mini?: boolean;
  trailing?: ReactNode;
  /** The label is a name the user gave (a queue's or a category's). */
  userLabel?: boolean;
  onClick?: () => void;
}

/** One sidebar row; the label is its tooltip so the mini form stays named. */
export function SidebarRow({ icon, label, active, mini, trailing, userLabel, onClick, className, ...props }: SidebarRowProps) {
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      onClick?.();
    }
  };
  return (
    <div
      role="button"
      tabIndex={0}
      title={label}
      aria-label={mini ? label : undefined}
      aria-current={active ? 'page' : undefined}
      onClick={onClick}
      onKeyDown={onKeyDown}
      className={cn(
        'group flex w-full cursor-pointer items-center gap-3 rounded-md p-2 text-sm font-medium transition-colors duration-150',
        'outline-none focus-visible:ring-2 focus-visible:ring-primary-700',
        mini && 'justify-center',
        active
          ? 'bg-dark-100 text-dark-900 dark:bg-dark-950 dark:text-dark-100'
          : 'text-dark-700 hover:bg-dark-50 hover:text-dark-900 dark:text-dark-300 dark:hover:bg-dark-700 dark:hover:text-dark-100',
        className,
      )}
      {...props}
    >
      <Icon
        name={icon}
        className="size-6 text-dark-500 group-hover:text-dark-600 dark:text-dark-400 dark:group-hover:text-dark-200"
      />
      {mini ? null : (
        <>
          {userLabel ? (
            // A name of the user's own reads in its own direction and is cut
            // at its end; it keeps room for eight characters, and what
            // stands beside it gives way first.
            <span dir="auto" className="min-w-[8ch] flex-1 truncate text-left [[dir=rtl]_&]:text-right" data-row-label="">
              {label}
            </span>
          ) : (
            // The page's own words are never cut: a long translation wraps.
            <span className="min-w-0 flex-1 break-words leading-tight" data-row-label="">
              {label}
            </span>
          )}
          {trailing ? <span className="relative flex min-w-0 items-center bg-inherit">{trailing}</span> : null}
        </>
      )}
    </div>
  );
}

/** The filled check that marks the current choice in the header dialogs. */
export function SelectionCheck({ className }: { className?: string }) {
  return (
    <svg viewBox="0 0 20 20" fill="currentColor" aria-hidden className={cn('size-4', className)}>
      <path
        fillRule="evenodd"
        d="M16.707 5.293a1 1 0 010 1.414l-8 8a1 1 0 01-1.414 0l-4-4a1 1 0 011.414-1.414L8 12.586l7.293-7.293a1 1 0 011.414 0z"
        clipRule="evenodd"
      />
    </svg>
  );
}
