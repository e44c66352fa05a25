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
type Faults = Record<'cut' | 'cramped' | 'placeholders' | 'figures' | 'actions' | 'overlaps' | 'emptied' | 'roomy' | 'short' | 'danger' | 'digits' | 'units' | 'covering' | 'sides', string[]>;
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
  [
    // A failed download's error held to 200 px beside a row of free room.
    'an error cut short beside free room',
    `<div style="display:flex;width:800px;gap:12px"><span>0 B</span>
       <span dir="auto" title="Server error: 404 - Failed to download the first part" style="max-width:200px;overflow:hidden;text-overflow:ellipsis;white-space:nowrap">Server error: 404 - Failed to download the first part</span></div>`,
    ['roomy'],
  ],
  [
    // The selection bar of a narrow list pane, its labels in French.
    'a toolbar hiding the buttons it has no room for',
    `<div style="width:420px;overflow:hidden"><div style="display:flex;gap:4px">${['Reprendre', 'Déplacer dans une file', 'Tout sélectionner', 'Effacer'].map((label) => `<button style="white-space:nowrap;flex-shrink:0">${label}</button>`).join('')}</div></div>`,
    ['cut'],
  ],
  [
    'an error cut where the row is full',
    `<div style="display:flex;width:260px;gap:12px"><span>0 B</span>
       <span dir="auto" title="Server error: 404 - Failed to download the first part" style="flex:1;min-width:0;overflow:hidden;text-overflow:ellipsis;white-space:nowrap">Server error: 404 - Failed to download the first part</span></div>`,
    [],
  ],
  [
    // The batch review of a 900×600 window: a list a row and a half tall.
    'a list in a dialog showing fewer than three rows',
    dialog(`<h2>Review</h2><div role="listbox" style="height:74px;overflow-y:auto">${Array.from({ length: 8 }, (_, i) => `<div role="option" style="height:44px">file-${i}.zip</div>`).join('')}</div>${footer(true)}`),
    ['short'],
  ],
  [
    'a list in a dialog showing three rows',
    dialog(`<h2>Review</h2><div role="listbox" style="height:140px;overflow-y:auto">${Array.from({ length: 8 }, (_, i) => `<div role="option" style="height:44px">file-${i}.zip</div>`).join('')}</div>${footer(true)}`),
    [],
  ],
  [
    'a destructive action in the primary green',
    `<div role="alertdialog" style="position:fixed;left:100px;top:40px;width:500px"><p>Remove the download?</p>
       <div data-dialog-actions style="display:flex;gap:8px"><button>Cancel</button><button style="background:#16a34a;color:#fff">Remove</button></div></div>`,
    ['danger'],
  ],
  [
    // The Arabic details: a date in Arabic-Indic digits beside Latin sizes.
    'a dialog with two digit systems',
    dialog(`<p>الحجم: 85.83 MB</p><p>البدء: ١٤/١٢/٢٠٢٦</p>${footer(true)}`),
    ['digits'],
  ],
  [
    'a destructive action in the red',
    `<div role="alertdialog" style="position:fixed;left:100px;top:40px;width:500px"><p>Supprimer ?</p>
       <div data-dialog-actions style="display:flex;gap:8px"><button>Annuler</button><button style="background:var(--color-danger-600);color:#fff">Supprimer la file</button></div></div>`,
    [],
  ],
];

const track = (dir: string, fill: string) =>
  `<div role="progressbar" ${dir} style="width:300px;height:8px;background:#ddd"><div data-bar-fill style="width:${fill};height:100%;background:#16a34a"></div></div>`;
const blocks = (dir: string) =>
  `<div data-segment-map ${dir} style="position:relative;width:300px;height:12px;background:#ddd">${[0, 1, 2]
    .map((i) => `<div style="position:absolute;top:0;bottom:0;inset-inline-start:${i * 33}%;width:33%;border-inline-end:1px solid #fff"><div data-bar-fill style="width:${100 - i * 40}%;height:100%;background:#16a34a"></div></div>`)
    .join('')}</div>`;
// Arabic figures as the page writes them, each in its right-to-left isolate.
const pair = (dir: string) => `<span data-done-total ${dir}><span data-done>\u20673 م.ب\u2069</span> / <span data-total>\u20678 م.ب\u2069</span></span>`;

/** Bars, segment maps and "done / total" run from where the page's reading starts. */
const bars: ReadonlyArray<[string, 'en' | 'fr' | 'ar', string, string[]]> = [
  ['a bar filling from the left in an English page', 'en', track('', '40%'), []],
  ['a bar filling from the right in an Arabic page', 'ar', track('', '40%'), []],
  // The page's direction counts: the kit's bar was once marked left to right.
  ['a bar filling from the left in an Arabic page', 'ar', track('dir="ltr"', '40%'), ['sides']],
  ['an empty and a full bar in an Arabic page', 'ar', track('dir="ltr"', '0%') + track('dir="ltr"', '100%'), []],
  ['a segment map from the start side in an Arabic page', 'ar', blocks(''), []],
  ['a segment map with segment 1 at the left of an Arabic page', 'ar', blocks('dir="ltr"'), ['sides']],
  ['done before its total in an Arabic page', 'ar', `<p>${pair('')}</p>`, []],
  ['the total before done in an Arabic page', 'ar', `<p>${pair('dir="ltr"')}</p>`, ['sides']],
  ['done before its total in a French page', 'fr', `<p><span data-done-total><span data-done>3 Mo</span> / <span data-total>8 Mo</span></span></p>`, []],
];

/** The rules that read the page's language: each case's page is in the language given. */
const LANGUAGE_CASES: ReadonlyArray<[string, 'en' | 'fr' | 'ar', string, string[]]> = [
  ['English units in an English page', 'en', '<p>Taille : 97.66 KB, 12 KB/s, 9h 1m restantes</p>', []],
  ['English units in a French page', 'fr', '<p>Taille : <span dir="ltr">97,66 KB</span></p>', ['units']],
  ['an English unit in a French label', 'fr', '<label>Limite de vitesse (KB/s)</label>', ['units']],
  ['a decimal point in a French figure', 'fr', '<p>Taille : <span dir="ltr">644.43 Mo</span></p>', ['units']],
  ['French figures in a French page', 'fr', '<p>Taille : <span dir="ltr">644,43 Mo</span>, <span dir="ltr">9 h 1 min</span> restantes</p>', []],
  ['an English countdown in an Arabic page', 'ar', '<p dir="rtl">يبدأ بعد <span dir="ltr">9h 1m</span></p>', ['units']],
  ['Arabic figures in an Arabic page', 'ar', '<p dir="rtl">الحجم: <span dir="ltr">\u20671.5 م.ب\u2069</span>، <span dir="ltr">\u20679 س 1 د\u2069</span></p>', []],
  ['an Arabic figure turned left to right', 'ar', '<p dir="rtl">الحجم: <span dir="ltr">\u20661.5 م.ب\u2069</span></p>', ['figures']],
  ['a file name of the user\'s own with "5 MB" in it', 'fr', '<p><span dir="auto">offer 5 MB.pdf</span></p>', []],
  [
    'a toast over the header\'s end buttons',
    'en',
    `<header data-header-bar style="display:flex;justify-content:flex-end;height:64px"><button>Theme</button><button>Language</button><button>Settings</button></header>
     <div data-sonner-toast style="position:fixed;right:0;top:24px;width:300px;height:60px;background:#eee">Download added</div>`,
    ['covering'],
  ],
  [
    'a toast below the header',
    'en',
    `<header data-header-bar style="display:flex;justify-content:flex-end;height:64px"><button>Theme</button><button>Settings</button></header>
     <div data-sonner-toast style="position:fixed;right:0;top:72px;width:300px;height:60px;background:#eee">Download added</div>`,
    [],
  ],
  [
    'a toast over the search box below the header',
    'en',
    `<header data-header-bar style="height:64px"></header>
     <div data-filter-bar style="display:flex;justify-content:flex-end;height:48px"><button>Date</button><input data-search placeholder="Search"></div>
     <div data-sonner-toast style="position:fixed;right:0;top:72px;width:300px;height:60px;background:#eee">Download completed</div>`,
    ['covering'],
  ],
  [
    'a toast over an open dialog',
    'en',
    `${dialog(`<h2>Login required</h2>${footer(true)}`)}
     <div data-sonner-toast style="position:fixed;left:600px;top:45px;width:300px;height:30px;background:#eee">Download completed</div>`,
    ['covering'],
  ],
  [
    'a picker open over a dialog\'s Cancel',
    'en',
    `${dialog(`<h2>Queue</h2>${footer(true)}`)}
     <div data-radix-popper-content-wrapper style="position:fixed;left:600px;top:60px;width:220px;height:200px"><div style="width:220px;height:200px;background:#eee">12 : 00</div></div>`,
    ['actions', 'covering'],
  ],
  ...bars,
];

test('each look rule finds the fault it is for, and a sound page passes', async ({ page }) => {
  await page.setViewportSize({ width: 900, height: 570 });
  for (const [name, lang, html, rules] of [...CASES.map(([n, h, r]) => [n, 'en', h, r] as const), ...LANGUAGE_CASES]) {
    await page.setContent(
      `<!doctype html><html lang="${lang}" dir="${lang === 'ar' ? 'rtl' : 'ltr'}"><meta charset="utf-8"><style>:root{--color-danger-600:#dc2626;--color-danger-700:#b91c1c}</style><body style="margin:0;font:14px sans-serif">${html}</body></html>`,
    );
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
    const body = settings.getByTestId('settings-body');
    for (const size of SIZES) {
      await page.setViewportSize(size);
      for (const tab of TABS) {
        // The tab before is left wheeled down, as a person leaves it.
        if ((await settings.locator(`[data-tab="${tab}"]`).getAttribute('aria-current')) !== 'page') {
          await body.hover();
          await page.mouse.wheel(0, 2000);
        }
        await settings.locator(`[data-tab="${tab}"]`).click();
        await expect(settings.locator(`[data-tab="${tab}"]`)).toHaveAttribute('aria-current', 'page');
        await settled(page);
        await shoot(page, `settings-${tab}-${size.name}`, { fullPage: false });
        const state = `${tab} ${size.name}`;
        expect({ state, scrollTop: await body.evaluate((el) => el.scrollTop) }).toEqual({ state, scrollTop: 0 });
        expect({ state, rules: found(await faults(page)) }).toEqual({ state, rules: [] });
        expect({ state, layout: await page.evaluate(settingsLayout) }).toEqual({ state, layout: [] });
      }
    }
    await page.context().close();
  });
}
