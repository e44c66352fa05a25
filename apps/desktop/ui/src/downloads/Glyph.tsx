import { Icon, type IconName } from '@/icons/Icon';
import { cn } from '@/kit/cn';

export type GlyphName = IconName | 'stop';

/** The icon set plus the one shape it lacks here: the stop square. */
export function Glyph({ name, className }: { name: GlyphName; className?: string }) {
  if (name !== 'stop') return <Icon name={name} className={className} />;
  return (
    <svg viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2} aria-hidden className={cn('size-5 shrink-0', className)}>
      <rect x="6" y="6" width="12" height="12" rx="1.5" />
    </svg>
  );
}
