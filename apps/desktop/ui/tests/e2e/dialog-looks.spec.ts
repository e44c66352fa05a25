import { readFileSync } from 'node:fs';
import path from 'node:path';
import { expect, test, type Page } from '../support/test';
import { TAB_GROUPS } from '../../src/settings/tabs';
import { MATRIX, openInMatrix, shoot } from '../support/e2e';
import { slack } from '../support/slowdown';

// The look check sees what a person sees: each rule against a small page
// that shows its fault; then the settings dialog, every tab, in the two
// window sizes, where the navigation stands beside the tab and Save is in
// reach of the mouse.

const support = (file: string) => readFileSync(path.join(import.meta.dirname, '../support', file), 'utf8');
const lookFaults = support('look-faults.js');
const settingsLayout = support('settings-layout.js');
type Faults = Record<'cut' | 'cramped' | 'placeholders' | 'figures' | 'actions' | 'overlaps' | 'emptied', string[]>;
const faults = (page: Page) => page.evaluate(lookFaults) as Promise<Faults>;
const found = (all: Faults) => Object.entries(all).filter(([, list]) => list.length).map(([rule]) => rule);

/** The page's windows of 1200×800 and 900×600, less the menu bar above the page. */
const SIZES = [
  { name: '1200x800', width: 1200, height: 770 },
  { name: '900x600', width: 900, height: 570 },
] as const;

const dialog = (inner: string, style = '') =>
  `<div role="dialog" style="position:fixed;left:100px;top:40px;width:700px;display:flex;flex-direction:column;background:#fff;${style}">${inner}</div>`;
const footer = (marked: boolean, extra = '') =>
  `<div ${marked ? 'data-dialog-actions' : ''} style="display:flex;gap:12px;justify-content:flex-end;padding:12px">${extra}<button>Cancel</button><button>Save</button></div>`;
const fields = (count: number) => Array.from({ length: count }, (_, i) => `<label style="display:block;margin:10px 24px">Setting number ${i} <input></label>`).join('');

/** Each rule's fault in a small page, and a sound page that none reports. */
const CASES: ReadonlyArray<[string, string, string[]]> = [
  ['a sound dialog', dialog(`<h2>Title</h2><div style="max-height:300px;overflow-y:auto">${fields(20)}</div>${footer(true)}`), []],
  ['a footer pushed below the window', dialog(`<h2>Title</h2><div>${fields(20)}</div>${footer(true)}`), ['actions']],
  [
    'a footer button covered by another box',
    dialog(`<h2>Title</h2>${footer(true)}<div style="position:absolute;right:0;bottom:0;width:120px;height:60px;background:#eee"></div>`),
    ['actions'],
  ],
  ['an unmarked action row out of the window', dialog(`<h2>Title</h2><div>${fields(20)}</div>${footer(false)}`), ['actions']],
  [
    'two overlapping footer buttons',
    // The one drawn under the other is also covered where a click lands.
    dialog(`<h2>Title</h2>${footer(true, '<button style="margin-inline-end:-40px">Apply</button>')}`),
    ['actions', 'overlaps'],
  ],
  [
    'a header label over round buttons',
    `<header data-header-bar style="display:flex;justify-content:space-between;width:240px">
       <nav style="display:flex;min-width:0"><button style="white-space:nowrap">Télécharger</button><button style="white-space:nowrap">Outils et davantage</button></nav>
       <div style="display:flex;flex-shrink:0"><button style="border-radius:50%">A</button><button style="border-radius:50%">B</button></div>
     </header>`,
    ['overlaps'],
  ],
  [
    'a sidebar row whose chip sits over its label',
    `<aside style="width:200px"><div role="button" style="display:flex;position:relative"><span>Conference recordings</span>
       <span style="position:absolute;left:60px">12</span></div></aside>`,
    ['overlaps'],
  ],
  [
    'a sidebar row whose menu button waits faded over its chip',
    `<aside style="width:200px"><div role="button" style="display:flex;position:relative"><span style="flex:1">Work</span><span>12</span>
       <button style="position:absolute;right:0;opacity:0">⋯</button></div></aside>`,
    [],
  ],
  [
    // The settings dialog before the navigation stood beside its content.
    'a navigation stacked over its tab in a clipped box',
    dialog(
      `<nav style="display:flex;flex-direction:column;width:224px;flex-shrink:0">${Array.from({ length: 11 }, (_, i) => `<button style="height:40px">Tab ${i}</button>`).join('')}</nav>
       <div style="display:flex;flex-direction:column"><h2>Downloads</h2><div style="overflow-y:auto">${fields(12)}</div>${footer(false)}</div>`,
      'height:460px;overflow:hidden',
    ),
    ['actions', 'emptied'],
  ],
];

test('each look rule finds the fault it is for, and a sound page passes', async ({ page }) => {
  await page.setViewportSize({ width: 900, height: 570 });
  for (const [name, html, rules] of CASES) {
    await page.setContent(`<!doctype html><meta charset="utf-8"><body style="margin:0;font:14px sans-serif">${html}</body>`);
    expect({ name, rules: found(await faults(page)) }).toEqual({ name, rules });
  }
});

const settled = (page: Page) => page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity));
const TABS = TAB_GROUPS.flat().map((tab) => tab.id);

for (const combo of MATRIX) {
  test(`the settings dialog shows each tab beside its navigation with Save in reach (${combo.lang}, ${combo.theme})`, async ({ browser }) => {
    // Eighteen states, each kept as a screenshot to look at.
    test.setTimeout(slack(240_000));
    const page = await openInMatrix(browser, combo);
    await page.goto('/');
    await expect(page.locator('[data-header-bar]')).toBeVisible();
    await page.keyboard.press('Control+,');
    const settings = page.getByTestId('settings-dialog');
    await expect(settings).toBeVisible();
    for (const size of SIZES) {
      await page.setViewportSize(size);
      for (const tab of TABS) {
        await settings.locator(`[data-tab="${tab}"]`).click();
        await expect(settings.locator(`[data-tab="${tab}"]`)).toHaveAttribute('aria-current', 'page');
        await settled(page);
        await shoot(page, `settings-${tab}-${size.name}`, { fullPage: false });
        const state = `${tab} ${size.name}`;
        expect({ state, rules: found(await faults(page)) }).toEqual({ state, rules: [] });
        expect({ state, layout: await page.evaluate(settingsLayout) }).toEqual({ state, layout: [] });
      }
    }
    await page.context().close();
  });
}
