import { cn } from '@/kit/cn';

/**
 * A turning ring for work in progress; named for screen readers when `label` is given.
 * `stepped` turns it in eight steps a second instead of smoothly: the window paints
 * without a GPU, and a smooth ring has it draw a frame every refresh, the content under
 * the dialog's backdrop included. In the batch review with a thousand downloads running
 * those frames took the time the probes' answers waited for.
 */
export function Spinner({ className, label, stepped = false }: { className?: string; label?: string; stepped?: boolean }) {
  return (
    <svg
      viewBox="0 0 24 24"
      fill="none"
      className={cn('size-4 animate-spin', className)}
      data-stepped={stepped ? '' : undefined}
      {...(label ? { role: 'img', 'aria-label': label } : { 'aria-hidden': true })}
    >
      <circle cx="12" cy="12" r="9" stroke="currentColor" strokeOpacity="0.25" strokeWidth="3" />
      <path d="M21 12a9 9 0 00-9-9" stroke="currentColor" strokeWidth="3" strokeLinecap="round" />
    </svg>
  );
}
