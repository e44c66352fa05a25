import type { SVGProps } from 'react';
import { cn } from '@/kit/cn';

// Four dialog glyphs the named icon set has no entry for, drawn in its style.
const PATHS = {
  power: ['M12 3v8', 'M6.34 7.34a8 8 0 1 0 11.32 0'],
  save: ['M5 4h11l3 3v12a1 1 0 0 1-1 1H6a1 1 0 0 1-1-1V4z', 'M8 4v5h7V4', 'M8 20v-6h8v6'],
  smile: ['M21 12a9 9 0 1 1-18 0 9 9 0 0 1 18 0z', 'M8.5 14.5a4.5 4.5 0 0 0 7 0', 'M9 9.5h.01M15 9.5h.01'],
  link: ['M10 14a4 4 0 0 0 5.66 0l3-3a4 4 0 0 0-5.66-5.66l-1 1', 'M14 10a4 4 0 0 0-5.66 0l-3 3a4 4 0 0 0 5.66 5.66l1-1'],
} as const;

export type ExtraGlyphName = keyof typeof PATHS;

export function ExtraGlyph({ name, className, ...rest }: { name: ExtraGlyphName } & Omit<SVGProps<SVGSVGElement>, 'name'>) {
  return (
    <svg
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={2}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden
      className={cn('size-5 shrink-0', className)}
      {...rest}
    >
      {PATHS[name].map((d) => (
        <path key={d} d={d} />
      ))}
    </svg>
  );
}
