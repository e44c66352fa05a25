import type { SVGProps } from 'react';
import { cn } from '@/kit/cn';
import { Icon, type IconName } from './Icon';
import { LineSvg } from './LineSvg';

// Shapes the named icon set lacks, drawn in its line style (24-unit box,
// round stroke; the heroicons 1.0.6 outlines where they come from it).
const GLYPH_PATHS = {
  'shield-exclamation': [
    'M20.618 5.984A11.955 11.955 0 0112 2.944a11.955 11.955 0 01-8.618 3.04A12.02 12.02 0 003 9c0 5.591 3.824 10.29 9 11.622 5.176-1.332 9-6.03 9-11.622 0-1.042-.133-2.052-.382-3.016zM12 9v2m0 4h.01',
  ],
  'x-circle': ['M10 14l2-2m0 0l2-2m-2 2l-2-2m2 2l2 2m7-2a9 9 0 11-18 0 9 9 0 0118 0z'],
  eye: [
    'M15 12a3 3 0 11-6 0 3 3 0 016 0z',
    'M2.458 12C3.732 7.943 7.523 5 12 5c4.478 0 8.268 2.943 9.542 7-1.274 4.057-5.064 7-9.542 7-4.477 0-8.268-2.943-9.542-7z',
  ],
  'eye-off': [
    'M13.875 18.825A10.05 10.05 0 0112 19c-4.478 0-8.268-2.943-9.543-7a9.97 9.97 0 011.563-3.029m5.858.908a3 3 0 114.243 4.243M9.878 9.878l4.242 4.242M9.88 9.88l-3.29-3.29m7.532 7.532l3.29 3.29M3 3l3.59 3.59m0 0A9.953 9.953 0 0112 5c4.478 0 8.268 2.943 9.543 7a10.025 10.025 0 01-4.132 5.411m0 0L21 21',
  ],
  link: [
    'M13.828 10.172a4 4 0 00-5.656 0l-4 4a4 4 0 105.656 5.656l1.102-1.101m-.758-4.899a4 4 0 005.656 0l4-4a4 4 0 00-5.656-5.656l-1.1 1.1',
  ],
  'arrow-back': ['M10 19l-7-7m0 0l7-7m-7 7h18'],
  'chevron-up': ['M5 15l7-7 7 7'],
  'warning-triangle': [
    'M12 9v2m0 4h.01m-6.938 4h13.856c1.54 0 2.502-1.667 1.732-3L13.732 4c-.77-1.333-2.694-1.333-3.464 0L3.34 16c-.77 1.333.192 3 1.732 3z',
  ],
  power: ['M12 3v8', 'M6.34 7.34a8 8 0 1 0 11.32 0'],
  save: ['M5 4h11l3 3v12a1 1 0 0 1-1 1H6a1 1 0 0 1-1-1V4z', 'M8 4v5h7V4', 'M8 20v-6h8v6'],
  // Drawn for the games category's badge.
  'game-pad': [
    'M7 8h10a4 4 0 014 4v2.5a2.5 2.5 0 01-4.5 1.5L15 14H9l-1.5 2a2.5 2.5 0 01-4.5-1.5V12a4 4 0 014-4z',
    'M8 11v3M6.5 12.5h3',
    'M15.5 11.5h.01M17.5 13h.01',
  ],
  smile: ['M21 12a9 9 0 1 1-18 0 9 9 0 0 1 18 0z', 'M8.5 14.5a4.5 4.5 0 0 0 7 0', 'M9 9.5h.01M15 9.5h.01'],
} as const;

// Pointing glyphs that follow the reading direction.
const MIRRORED: ReadonlySet<string> = new Set(['arrow-back']);

export type GlyphName = IconName | keyof typeof GLYPH_PATHS | 'stop';

type GlyphProps = { name: GlyphName; className?: string } & Omit<SVGProps<SVGSVGElement>, 'name' | 'strokeWidth'>;

/** One glyph of the icon set or of the shapes it lacks, in the current text colour. */
export function Glyph({ name, className, ...rest }: GlyphProps) {
  const own = (GLYPH_PATHS as Record<string, readonly string[]>)[name];
  if (!own && name !== 'stop') return <Icon name={name as IconName} className={className} {...rest} />;
  return (
    <LineSvg aria-hidden className={cn('size-5 shrink-0', MIRRORED.has(name) && 'rtl:-scale-x-100', className)} {...rest}>
      {own ? own.map((d) => <path key={d} d={d} />) : <rect x="6" y="6" width="12" height="12" rx="1.5" />}
    </LineSvg>
  );
}
