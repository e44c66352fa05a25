import { Icon } from '@/icons/Icon';
import { cn } from '@/kit/cn';
import { STATUS_GLYPH } from './statusLook';

/** The 32 px status mark at the start of a row. */
export function DownloadStatusIcon({ status }: { status: string }) {
  if (status === 'downloading') {
    return (
      <span className="flex size-8 shrink-0 items-center justify-center" aria-hidden>
        <span className="size-5 animate-spin rounded-full border-2 border-primary/30 border-t-primary" />
      </span>
    );
  }
  const look = STATUS_GLYPH[status] ?? { icon: 'document' as const, colour: 'text-muted-foreground' };
  return (
    <span className={cn('flex size-8 shrink-0 items-center justify-center', look.colour)}>
      <Icon name={look.icon} className="size-6" />
    </span>
  );
}
