import type { SVGProps } from 'react';
import { Glyph } from './Glyph';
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

interface BadgeGlyphProps extends Omit<SVGProps<SVGSVGElement>, 'name' | 'strokeWidth'> {
  glyph: BadgeGlyph;
  className?: string;
}

export function CategoryBadgeIcon({ glyph, className, ...rest }: BadgeGlyphProps) {
  return <Glyph name={glyph} className={className} {...rest} />;
}
