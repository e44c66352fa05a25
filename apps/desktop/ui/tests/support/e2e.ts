import { mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { expect, test, type Browser, type Page } from './test';
import { installFakeBridge, type FakeBridgeConfig } from './fakeBridge';

export type Lang = 'en' | 'fr' | 'ar';
export type Theme = 'light' | 'dark';

export const galleryUrl = () => `http://127.0.0.1:${process.env.VELMORA_E2E_GALLERY_PORT}/`;

/** Installs the fake shell bridge before any page script runs. */
export async function withShell(page: Page, answers: FakeBridgeConfig = {}): Promise<void> {
  await page.addInitScript({
    content: `(${installFakeBridge.toString()})(window, ${JSON.stringify(answers)});`,
  });
}

/**
 * Waits until the page's start-up effects have run inside the fake shell. The
 * page-wide key listener goes on in the same pass as the hand-over listener
 * counted here, so a shortcut pressed after this reaches it; a page merely
 * shown may not have run its effects yet.
 */
export async function startedUp(page: Page): Promise<void> {
  await page.waitForFunction(() => window.__velmoraFake.liveListeners('set-download-url') > 0);
}

/** Puts items into local storage before the page's scripts read them. */
export async function seedStorage(page: Page, items: Record<string, string>): Promise<void> {
  await page.addInitScript((entries) => {
    for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
  }, items);
}

/**
 * Waits until every animation and transition that ends has ended (a spinner
 * runs on), so that a measure or a picture shows the settled state.
 */
export async function settled(page: Page): Promise<void> {
  await page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((a) => a.effect?.getComputedTiming().endTime !== Infinity)
        .map((a) => a.finished.catch(() => undefined)),
    ),
  );
}

/** Every text of a dictionary, by key. */
function dictionaryTexts(lang: Lang): Map<string, string> {
  const out = new Map<string, string>();
  const walk = (node: Record<string, unknown>, prefix: string) => {
    for (const [key, value] of Object.entries(node)) {
      if (typeof value === 'string') out.set(prefix + key, value);
      else walk(value as Record<string, unknown>, `${prefix}${key}.`);
    }
  };
  walk(JSON.parse(readFileSync(path.join(import.meta.dirname, `../../src/i18n/locales/${lang}.json`), 'utf8')), '');
  return out;
}

// English texts that a French or Arabic page shows as they are: names and
// the forms of figures.
const SAME_IN_EVERY_LANGUAGE = new Set(['Velmora', 'Velmora Downloader', 'URL', 'AM', 'PM']);

/**
 * No text of the page's English dictionary shows in a French or Arabic
 * screen: a text left out of the dictionaries, or one written in English in
 * the code, shows up as the English of some key (a whole text node or a hint).
 */
export async function noEnglishLeft(page: Page, lang: Lang): Promise<void> {
  const own = new Set(dictionaryTexts(lang).values());
  const foreign = new Set(
    [...dictionaryTexts('en').values()].filter((text) => !text.includes('{{') && !own.has(text) && !SAME_IN_EVERY_LANGUAGE.has(text)),
  );
  const shown = await page.evaluate(() => {
    const out: string[] = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const text = node.textContent?.trim();
      const parent = node.parentElement;
      if (!text || !parent || parent.closest('script,style,[aria-hidden="true"]')) continue;
      const rect = parent.getBoundingClientRect();
      if (rect.width > 0 && rect.height > 0 && getComputedStyle(parent).visibility !== 'hidden') out.push(text);
    }
    for (const field of document.querySelectorAll<HTMLInputElement>('input[placeholder], textarea[placeholder]')) out.push(field.placeholder);
    return out;
  });
  expect([...new Set(shown.filter((text) => foreign.has(text)))], `English texts in a ${lang} screen`).toEqual([]);
}

/** Writes a screenshot for inspection (never committed); a French or Arabic one holds no English left. */
export async function shoot(page: Page, name: string, options: { fullPage?: boolean } = {}): Promise<string> {
  const lang = (await page.evaluate(() => document.documentElement.lang)) || 'en';
  const theme = (await page.evaluate(() => document.documentElement.classList.contains('dark'))) ? 'dark' : 'light';
  const dir = process.env.VELMORA_SCREENSHOT_DIR ?? path.resolve('build/ui-screenshots');
  mkdirSync(dir, { recursive: true });
  const file = path.join(dir, `${name}-${lang}-${theme}.png`);
  await page.screenshot({ path: file, fullPage: options.fullPage ?? true });
  // The kit's gallery shows sample texts of its own, in English.
  if ((lang === 'fr' || lang === 'ar') && !page.url().startsWith(galleryUrl())) await noEnglishLeft(page, lang);
  return file;
}

export interface MatrixCase {
  lang: Lang;
  theme: Theme;
  page: Page;
}

export const MATRIX: ReadonlyArray<{ lang: Lang; theme: Theme }> = (['en', 'fr', 'ar'] as const).flatMap((lang) =>
  (['light', 'dark'] as const).map((theme) => ({ lang, theme })),
);

const LOCALES: Record<Lang, string> = { en: 'en-US', fr: 'fr-FR', ar: 'ar' };

/**
 * Opens a page for one language and theme: the stored values, the engine's
 * settings (which win once loaded) and the browser's own preferences agree.
 */
export async function openInMatrix(
  browser: Browser,
  { lang, theme }: { lang: Lang; theme: Theme },
  config: FakeBridgeConfig = {},
): Promise<Page> {
  const context = await browser.newContext({
    locale: LOCALES[lang],
    colorScheme: theme,
    viewport: { width: 1100, height: 760 },
  });
  const page = await context.newPage();
  await withShell(page, { ...config, settings: { ...(config.settings ?? {}), language: lang, theme } });
  await seedStorage(page, { 'velmora:lang': lang, 'velmora-theme': theme });
  return page;
}

/**
 * One test per language and theme, each opening its own page for a body and
 * each with its own time-out, so that a slow machine spreads them over the
 * workers instead of running six screens against one clock.
 */
export function matrixTest(title: string, body: (c: MatrixCase) => Promise<void>, config: FakeBridgeConfig = {}): void {
  for (const combo of MATRIX) {
    test(`${title} (${combo.lang}, ${combo.theme})`, async ({ browser }) => {
      // A page looked over and photographed screen after screen.
      test.slow();
      const page = await openInMatrix(browser, combo, config);
      try {
        await body({ ...combo, page });
      } finally {
        await page.context().close();
      }
    });
  }
}

/** Runs a body for en, fr and ar in light and dark, one after the other. */
export async function matrix(
  browser: Browser,
  body: (c: MatrixCase) => Promise<void>,
  config: FakeBridgeConfig = {},
): Promise<void> {
  for (const combo of MATRIX) {
    const page = await openInMatrix(browser, combo, config);
    try {
      await body({ ...combo, page });
    } finally {
      await page.context().close();
    }
  }
}

const NAMESPACES = [
  'about', 'appMenu', 'batchImport', 'bulkDelete', 'categories', 'categoryDialog', 'common', 'contextMenu',
  'credentialPrompt', 'defaultNames', 'deleteDialog', 'devConsole', 'dnd', 'downloadInfo', 'downloadItem',
  'downloads', 'dropZone', 'filterBar', 'filters', 'menu', 'newDownload', 'notifications', 'queueDialog',
  'queues', 'settings', 'shell', 'sidebar', 'sort', 'status', 'toasts', 'toolbar', 'tray', 'update',
  'welcome', 'queueManager', 'timePicker',
];

const keyList = (): string[] =>
  ['dictionary-keys.txt', 'dictionary-added-keys.txt'].flatMap((file) =>
    readFileSync(path.join(import.meta.dirname, file), 'utf8').split('\n').filter(Boolean),
  );

/** No visible text is a dictionary key (an untranslated text shows its key). */
export async function noRawKeys(page: Page): Promise<void> {
  const texts = await page.evaluate(() => {
    const out: string[] = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const text = node.textContent?.trim();
      const parent = node.parentElement;
      if (!text || !parent) continue;
      if (parent.closest('script,style')) continue;
      const rect = parent.getBoundingClientRect();
      if (rect.width === 0 && rect.height === 0 && !parent.closest('.sr-only')) continue;
      out.push(text);
    }
    for (const el of document.querySelectorAll('[title],[aria-label],[placeholder]')) {
      for (const attr of ['title', 'aria-label', 'placeholder']) {
        const value = el.getAttribute(attr)?.trim();
        if (value) out.push(value);
      }
    }
    return out;
  });
  const keys = new Set(keyList());
  const keyShape = new RegExp(`^(${NAMESPACES.join('|')})\\.[A-Za-z]+(\\.[A-Za-z]+)?$`);
  const raw = texts.filter((text) => keys.has(text) || keyShape.test(text));
  expect(raw, 'texts shown as raw dictionary keys').toEqual([]);
}

/** Buttons, labels and menu items show their whole text. */
export async function noClippedLabels(page: Page): Promise<void> {
  const clipped = await page.evaluate(() =>
    [...document.querySelectorAll('button, label, [role="menuitem"], [role="option"], [role="button"]')]
      .filter((el) => {
        const e = el as HTMLElement;
        if (e.offsetParent === null && getComputedStyle(e).position !== 'fixed') return false;
        if (e.closest('[data-allow-clip]')) return false;
        return e.scrollWidth > e.clientWidth + 1;
      })
      .map((el) => `${el.tagName.toLowerCase()}: ${(el.textContent ?? '').trim().slice(0, 60)}`),
  );
  expect(clipped, 'labels cut off').toEqual([]);
}
