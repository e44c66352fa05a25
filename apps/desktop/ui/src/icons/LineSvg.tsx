import type { ReactNode, SVGProps } from 'react';

export type LineSvgProps = Omit<SVGProps<SVGSVGElement>, 'name' | 'strokeWidth'> & {
  strokeWidth?: number;
  children?: ReactNode;
};

/** The frame every line glyph is drawn in: a 24-unit box, round strokes in the text colour. */
export function LineSvg({ strokeWidth = 2, children, ...rest }: LineSvgProps) {
  return (
    <svg
      xmlns="http://www.w3.org/2000/svg"
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={strokeWidth}
      strokeLinecap="round"
      strokeLinejoin="round"
      {...rest}
    >
      {children}
    </svg>
  );
}
