import { Glyph } from '@/icons/Glyph';
import { cn } from './cn';
import { useDialogNotice } from './toast';

/**
 * The answer to the open dialog's own action, where a toast would have stood
 * over the dialog: at the start of its footer, beside the buttons it answers.
 */
export function DialogNotice() {
  const notice = useDialogNotice((s) => s.notice);
  if (!notice) return null;
  const failed = notice.kind === 'error' || notice.kind === 'warning';
  return (
    <p
      role={failed ? 'alert' : 'status'}
      data-dialog-notice=""
      className={cn('flex min-w-0 flex-1 items-start gap-1.5 self-center text-sm', failed ? 'text-danger-600 dark:text-danger-400' : 'text-muted-foreground')}
    >
      {failed && <Glyph name="warning-triangle" className="mt-0.5 size-4 shrink-0" />}
      <span className="min-w-0 break-words">
        {notice.title}
        {notice.description ? <span className="block text-xs">{notice.description}</span> : null}
      </span>
    </p>
  );
}
