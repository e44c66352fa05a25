import { useRef } from 'react';
import { settlingProps, useSettling } from './settling';

/**
 * A toast's button that takes no click for a moment after its toast shows
 * or moves (`useSettling`): a notice that came under the pointer must not
 * take a click aimed at what stood there. Styled as the toast's own buttons.
 */
export function NoticeButton({ label, onClick, cancel = false }: { label: string; onClick: () => void; cancel?: boolean }) {
  const own = useRef<HTMLButtonElement>(null);
  const { settling, refuse } = useSettling(own);
  return (
    <button
      ref={own}
      type="button"
      data-button=""
      {...(cancel ? { 'data-cancel': '' } : {})}
      onClickCapture={refuse}
      onClick={onClick}
      {...settlingProps(settling)}
    >
      {label}
    </button>
  );
}
