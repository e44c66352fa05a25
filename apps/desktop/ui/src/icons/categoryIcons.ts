import type { IconName } from './paths';

/** The glyphs a user may pick for a category, in the picker's order. */
export const CATEGORY_ICON_PALETTE = [
  'folder', 'download', 'cloud-download', 'inbox', 'archive', 'collection',
  'music-note', 'microphone', 'film', 'video-camera', 'photograph', 'camera',
  'document-text', 'document', 'book-open', 'newspaper', 'academic-cap', 'paper-clip',
  'cube', 'desktop-computer', 'device-mobile', 'code', 'terminal', 'chip',
  'database', 'server', 'table', 'chart-bar', 'presentation-chart-bar', 'variable',
  'puzzle', 'ticket', 'gift', 'shopping-bag', 'briefcase', 'truck',
  'globe-alt', 'map', 'translate', 'mail', 'chat', 'calendar',
  'key', 'lock-closed', 'color-swatch', 'sparkles', 'star', 'heart',
] as const satisfies readonly IconName[];

export type CategoryIconName = (typeof CATEGORY_ICON_PALETTE)[number];

/** Older and imported categories name their icon loosely; first match wins. */
const ALIASES: ReadonlyArray<readonly [string, CategoryIconName]> = [
  ['music', 'music-note'],
  ['video', 'film'],
  ['film', 'film'],
  ['doc', 'document-text'],
  ['file-text', 'document-text'],
  ['image', 'photograph'],
  ['archive', 'archive'],
  ['program', 'cube'],
  ['box', 'cube'],
  ['code', 'code'],
  ['data', 'database'],
  ['game', 'puzzle'],
];

const palette = new Set<string>(CATEGORY_ICON_PALETTE);

/** Any category icon (or its id when it has none) resolved to a palette glyph. */
export function categoryIconName(iconOrId: string | null | undefined, name?: string | null): CategoryIconName {
  const value = iconOrId ?? '';
  if (palette.has(value)) return value as CategoryIconName;
  const texts = [value.toLowerCase(), (name ?? '').toLowerCase()];
  for (const [fragment, icon] of ALIASES) {
    if (texts.some((text) => text.includes(fragment))) return icon;
  }
  return 'folder';
}
