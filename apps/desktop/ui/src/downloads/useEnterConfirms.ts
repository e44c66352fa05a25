import { useEffect, useRef } from 'react';

/**
 * While open, an Enter pressed anywhere confirms with the current choice,
 * whichever control has the focus. The checkbox swallows Enter (a checkbox
 * never activates on it), so an earlier handler's refusal is not asked.
 */
export function useEnterConfirms(open: boolean, confirm: () => void): void {
  const latest = useRef(confirm);
  latest.current = confirm;
  useEffect(() => {
    if (!open) return undefined;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Enter' || event.isComposing) return;
      event.preventDefault();
      latest.current();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [open]);
}
