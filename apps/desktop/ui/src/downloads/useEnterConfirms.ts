import { useEffect, useRef } from 'react';

/**
 * While open, an Enter pressed anywhere (and not already handled) confirms
 * with the current choice, whichever control has the focus.
 */
export function useEnterConfirms(open: boolean, confirm: () => void): void {
  const latest = useRef(confirm);
  latest.current = confirm;
  useEffect(() => {
    if (!open) return undefined;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Enter' || event.defaultPrevented) return;
      event.preventDefault();
      latest.current();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [open]);
}
