import { readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';

// The inline script of index.html, run as the browser runs it.
const html = readFileSync(path.resolve(import.meta.dirname, '../../index.html'), 'utf8');
const inline = [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => m[1]);

function runPrePaint(stored: string | null | Error, lightMatches: boolean | undefined): string[] {
  const classes = new Set<string>();
  const storage = {
    getItem: () => {
      if (stored instanceof Error) throw stored;
      return stored;
    },
  };
  const windowStub =
    lightMatches === undefined ? {} : { matchMedia: (q: string) => ({ matches: q === '(prefers-color-scheme: light)' && lightMatches }) };
  const documentStub = { documentElement: { classList: { add: (c: string) => classes.add(c) } } };
  new Function('localStorage', 'window', 'document', inline[0])(storage, windowStub, documentStub);
  return [...classes];
}

describe('pre-paint theme script', () => {
  it('is the one inline script, after #root', () => {
    expect(inline).toHaveLength(1);
    expect(html.indexOf('<div id="root"></div>')).toBeLessThan(html.indexOf('<script>'));
  });

  it.each([
    ['light', false, 'light'],
    ['dark', true, 'dark'],
    ['system', true, 'light'],
    ['system', false, 'dark'],
    [null, true, 'light'],
    [null, false, 'dark'],
    ['sepia', true, 'light'],
    [null, undefined, 'dark'],
    [new Error('denied'), true, 'light'],
  ])('stored %s with a light preference %s gives %s', (stored, light, expected) => {
    expect(runPrePaint(stored, light)).toEqual([expected]);
  });
});
