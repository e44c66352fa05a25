import type { ReactNode } from 'react';

/**
 * "done / total" in the page's direction, the amount done where reading
 * starts: at the left in English and French, at the right in Arabic, in the
 * row and in every segment line alike. Each figure keeps its own order.
 */
export function DoneOfTotal({
  done,
  total,
  separator = ' / ',
  ...rest
}: {
  done: ReactNode;
  total?: ReactNode;
  separator?: string;
} & React.HTMLAttributes<HTMLSpanElement>) {
  return (
    <span data-done-total="" {...rest}>
      <span data-done="">{done}</span>
      {total !== undefined && (
        <>
          {separator}
          <span data-total="">{total}</span>
        </>
      )}
    </span>
  );
}
