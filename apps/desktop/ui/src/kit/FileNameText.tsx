import { useLayoutEffect, useRef, type HTMLAttributes } from 'react';
import { nameEnds } from '@/lib/fileNames';
import { cn } from './cn';

/**
 * Marks each name cut while its start overflows, with the direction its
 * start runs in (the name's own, which may differ from the page's), so the
 * fade lies at the cut. Every size is read before any mark is written: a
 * pane resized under a list of rows lays it out once, not once a row.
 */
function markCuts(parts: readonly Element[]): void {
  const cuts = parts.map((part) => (part.scrollWidth > part.clientWidth + 0.5 ? getComputedStyle(part).direction : null));
  parts.forEach((part, index) => {
    const whole = part.parentElement;
    if (!whole) return;
    const cut = cuts[index];
    if (cut) whole.dataset.cut = cut;
    else delete whole.dataset.cut;
  });
}

/** One observer for every name on screen, so a resize that reaches many rows is one batch. */
let starts: ResizeObserver | null = null;

/**
 * Keeps the name's cut mark on the element, not in state: a list of rows
 * resized by its pane draws nothing again.
 */
function useCutMark(start: string) {
  const ref = useRef<HTMLSpanElement>(null);
  useLayoutEffect(() => {
    const part = ref.current;
    if (!part || typeof ResizeObserver === 'undefined') return;
    markCuts([part]);
    starts ??= new ResizeObserver((entries) => markCuts(entries.map((entry) => entry.target)));
    const observer = starts;
    observer.observe(part);
    return () => observer.unobserve(part);
  }, [start]);
  return ref;
}

/**
 * A file name on one line that, when the line is too short, gives way in
 * its middle: the start fades out at its cut and an ellipsis joins it to the
 * last characters with the extension, which stay in sight
 * ("setup-aaaa…1.exe", never "setup-aaaa…"). The text direction comes from
 * the name itself; the whole name is its tooltip and its text, so finding
 * it by text still works (the ellipsis is drawn, not written).
 */
export function FileNameText({ name, className, ...rest }: { name: string } & HTMLAttributes<HTMLSpanElement>) {
  const { start, end } = nameEnds(name);
  const ref = useCutMark(start);
  return (
    <span dir="auto" title={name} className={cn('group/name flex min-w-0', className)} {...rest}>
      <span
        ref={ref}
        className={cn(
          'min-w-0 overflow-hidden whitespace-pre',
          'group-data-[cut=ltr]/name:[mask-image:linear-gradient(to_right,#000_calc(100%-0.6em),transparent)]',
          'group-data-[cut=rtl]/name:[mask-image:linear-gradient(to_left,#000_calc(100%-0.6em),transparent)]',
        )}
      >
        {start}
      </span>
      <span className="shrink-0 whitespace-pre group-data-[cut]/name:before:content-['…']">{end}</span>
    </span>
  );
}
