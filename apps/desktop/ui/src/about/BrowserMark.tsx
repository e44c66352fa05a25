import { cn } from '@/kit/cn';

export type BrowserKey = 'chrome' | 'edge' | 'brave' | 'opera' | 'firefox';

// Marks of our own, not the browsers' artwork: a ring with the initial.
const INITIAL: Record<BrowserKey, string> = { chrome: 'C', edge: 'E', brave: 'B', opera: 'O', firefox: 'F' };

/** One browser's mark, in the current text colour, hidden from assistive technology. */
export function BrowserMark({ browser, size = 16, className }: { browser: BrowserKey; size?: number; className?: string }) {
  return (
    <svg
      viewBox="0 0 24 24"
      width={size}
      height={size}
      aria-hidden
      data-browser={browser}
      className={cn('shrink-0', className)}
      fill="none"
      stroke="currentColor"
    >
      <circle cx="12" cy="12" r="10" strokeWidth="2" />
      <text x="12" y="16.5" textAnchor="middle" fontSize="12" fontWeight="700" fill="currentColor" stroke="none">
        {INITIAL[browser]}
      </text>
    </svg>
  );
}
