import { Icon } from '@/icons/Icon';
import { cn } from '@/kit/cn';

/** The turning arrow of states under way. */
export function Spinner({ className }: { className?: string }) {
  return <Icon name="refresh" className={cn('size-4 animate-spin motion-reduce:animate-none', className)} />;
}
