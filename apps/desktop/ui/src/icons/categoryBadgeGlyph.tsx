import type { SVGProps } from 'react';
import { cn } from '@/kit/cn';
import { Icon } from './Icon';
import type { IconName } from './paths';

/** The kinds a download's category badge tells apart, in matching order. */
const BADGE_KINDS = [
  ['music', 'music-note'],
  ['videos', 'film'],
  ['documents', 'document-text'],
  ['images', 'photograph'],
  ['archives', 'archive'],
  ['programs', 'cube'],
  ['code', 'code'],
  ['data', 'database'],
  ['games', 'game-pad'],
] as const;

export type BadgeGlyph = IconName | 'game-pad';

/** The glyph of a category badge: its icon key names a kind, else its name contains one. */
export function categoryBadgeGlyph(iconKey: string | null | undefined, name?: string | null): BadgeGlyph {
  const key = (iconKey ?? '').toLowerCase();
  const exact = BADGE_KINDS.find(([kind]) => kind === key);
  if (exact) return exact[1];
  if (name) {
    const lower = name.toLowerCase();
    const contained = BADGE_KINDS.find(([kind]) => lower.includes(kind));
    if (contained) return contained[1];
  }
  return 'folder';
}

// The icon set has no game pad; this one is ours, drawn on the same 24-unit
// grid with the same stroke so it sits among the other badge glyphs.
const GAME_PAD_PATHS = [
  'M7 8h10a4 4 0 014 4v2.5a2.5 2.5 0 01-4.5 1.5L15 14H9l-1.5 2a2.5 2.5 0 01-4.5-1.5V12a4 4 0 014-4z',
  'M8 11v3M6.5 12.5h3',
  'M15.5 11.5h.01M17.5 13h.01',
];

interface BadgeGlyphProps extends Omit<SVGProps<SVGSVGElement>, 'name' | 'strokeWidth'> {
  glyph: BadgeGlyph;
  className?: string;
}

export function CategoryBadgeIcon({ glyph, className, ...rest }: BadgeGlyphProps) {
  if (glyph !== 'game-pad') return <Icon name={glyph} className={className} {...rest} />;
  return (
    <svg
      xmlns="http://www.w3.org/2000/svg"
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
      {GAME_PAD_PATHS.map((d) => (
        <path key={d} d={d} />
      ))}
    </svg>
  );
}
