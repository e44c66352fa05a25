import type { HTMLAttributes } from 'react';
import { nameEnds } from '@/lib/fileNames';
import { cn } from './cn';

/**
 * A file name on one line that, when the line is too short, gives way in
 * its middle: the start ends in an ellipsis and the last characters with
 * the extension stay in sight ("setup-aaaa…1.exe", never "setup-aaaa…").
 * The text direction comes from the name itself; the whole name is its
 * tooltip and its text, so finding it by text still works.
 */
export function FileNameText({ name, className, ...rest }: { name: string } & HTMLAttributes<HTMLSpanElement>) {
  const { start, end } = nameEnds(name);
  return (
    <span dir="auto" title={name} className={cn('flex min-w-0', className)} {...rest}>
      <span className="min-w-0 overflow-hidden text-ellipsis whitespace-pre">{start}</span>
      <span className="shrink-0 whitespace-pre">{end}</span>
    </span>
  );
}
