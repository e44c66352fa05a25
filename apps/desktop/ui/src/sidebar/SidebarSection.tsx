import type { ReactNode } from 'react';
import { Icon } from '@/icons/Icon';
import { cn } from '@/kit/cn';
import { useFirstRenderDone } from './useFirstRenderDone';

/** A section's header: chevron, title and count; pressing it opens or closes the section. */
export function SectionHeader({
  title,
  count,
  expanded,
  onToggle,
}: {
  title: string;
  count: number;
  expanded: boolean;
  onToggle: () => void;
}) {
  return (
    <button
      type="button"
      aria-expanded={expanded}
      onClick={onToggle}
      className={cn(
        'flex w-full items-center gap-1 rounded-md px-2 py-1 text-xs font-medium text-muted-foreground',
        'transition-colors duration-150 hover:text-dark-900 dark:hover:text-dark-100',
        'outline-none focus-visible:ring-2 focus-visible:ring-primary-700',
      )}
    >
      <Icon name={expanded ? 'chevron-down' : 'chevron-right'} className={cn('size-4', !expanded && 'rtl:rotate-180')} />
      <span className="min-w-0 flex-1 truncate text-start">{title}</span>
      <span className="tabular-nums">{count}</span>
    </button>
  );
}

/** Rows that open and close by height and opacity; the first render does not animate. */
export function SectionBody({ open, children, className }: { open: boolean; children: ReactNode; className?: string }) {
  const animate = useFirstRenderDone();
  return (
    <div
      className={cn(
        'grid',
        animate && 'transition-[grid-template-rows,opacity] duration-200 ease-out',
        open ? 'grid-rows-[1fr] opacity-100' : 'grid-rows-[0fr] opacity-0',
      )}
      aria-hidden={open ? undefined : true}
      inert={!open}
    >
      <div className={cn('-m-0.5 flex min-h-0 flex-col gap-1 overflow-hidden p-0.5', className)}>{children}</div>
    </div>
  );
}
