import { render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { categoryBadgeGlyph } from '@/icons/categoryBadgeGlyph';
import { CATEGORY_ICON_PALETTE, categoryIconName } from '@/icons/categoryIcons';
import { Icon, type IconName } from '@/icons/Icon';
import { ICON_NAMES } from '@/icons/paths';

afterEach(() => vi.restoreAllMocks());

describe('categoryIconName', () => {
  it.each([
    ['music', 'Music', 'music-note'],
    ['film', 'Videos', 'film'],
    ['file-text', 'Documents', 'document-text'],
    ['image', 'Images', 'photograph'],
    ['archive', 'Archives', 'archive'],
    ['box', 'Programs', 'cube'],
    [null, 'Docker images', 'document-text'],
    ['rocket', 'Misc', 'folder'],
    ['star', 'Games', 'star'],
    ['7d0b9c1e-58a4-4f3e-9b2a-3c1d2e4f5a6b', 'Stuff', 'folder'],
    ['7d0b9c1e-58a4-4f3e-9b2a-3c1d2e4f5a6b', undefined, 'folder'],
    ['', 'Old games', 'puzzle'],
    ['VIDEO', null, 'film'],
  ])('(%s, %s) gives %s', (icon, name, expected) => {
    expect(categoryIconName(icon, name)).toBe(expected);
  });

  it('always answers a palette name', () => {
    for (const text of ['', 'x', 'DATABASE', '🎵', 'code-review']) {
      expect(CATEGORY_ICON_PALETTE).toContain(categoryIconName(text, text));
    }
  });
});

describe('categoryBadgeGlyph', () => {
  it.each([
    ['music', 'Music', 'music-note'],
    ['film', 'Videos', 'film'],
    ['file-text', 'Documents', 'document-text'],
    ['image', 'Images', 'photograph'],
    ['archive', 'Archives', 'archive'],
    ['box', 'Programs', 'cube'],
    ['star', 'My Games', 'game-pad'],
    ['CODE', 'Misc', 'code'],
    ['rocket', 'Big data', 'database'],
    ['rocket', 'Misc', 'folder'],
    [null, null, 'folder'],
  ])('(%s, %s) gives %s', (icon, name, expected) => {
    expect(categoryBadgeGlyph(icon, name)).toBe(expected);
  });
});

describe('Icon', () => {
  it('draws every name on the 24-unit grid with a round stroke', () => {
    for (const name of ICON_NAMES) {
      const { container, unmount } = render(<Icon name={name} />);
      const svg = container.querySelector('svg')!;
      expect(svg.getAttribute('viewBox')).toBe('0 0 24 24');
      expect(svg.getAttribute('fill')).toBe('none');
      expect(svg.getAttribute('stroke-width')).toBe('2');
      expect(svg.getAttribute('stroke-linecap')).toBe('round');
      expect(svg.querySelectorAll('path').length).toBeGreaterThan(0);
      unmount();
    }
  });

  it('is an image named by its title, else hidden from assistive technology', () => {
    const titled = render(<Icon name="cog" title="Settings" />).container.querySelector('svg')!;
    expect(titled.getAttribute('role')).toBe('img');
    expect(titled.getAttribute('aria-label')).toBe('Settings');
    const plain = render(<Icon name="cog" className="size-4" />).container.querySelector('svg')!;
    expect(plain.getAttribute('aria-hidden')).toBe('true');
    expect(plain.getAttribute('class')).toContain('size-4');
    expect(plain.getAttribute('class')).not.toContain('size-5');
  });

  it('renders nothing for an unknown name and warns once', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const bogus = 'rocket-ship' as IconName;
    expect(render(<Icon name={bogus} />).container.innerHTML).toBe('');
    render(<Icon name={bogus} />);
    expect(warn).toHaveBeenCalledTimes(1);
  });
});
