import { test as base, type BrowserContext } from '@playwright/test';

export * from '@playwright/test';

/**
 * Draws the dialogs' backdrop without its blur. Chromium without a GPU
 * composites a backdrop blur in software, about a fifth of a second of CPU
 * for every frame while a dialog is open: most of what the screens of
 * dialogs cost on a small machine. The blur moves no element and hides no
 * text, so every check reads the same; the real window's pictures (WebKit,
 * the engine that ships) still show it.
 */
function plainBackdrops(): void {
  document.addEventListener('DOMContentLoaded', () => {
    const style = document.createElement('style');
    style.dataset.checksOnly = 'plain-backdrops';
    style.textContent = '*, ::before, ::after { backdrop-filter: none !important; }';
    document.head.append(style);
  });
}

/** Playwright's test, every browser context of it with plain backdrops. */
export const test = base.extend<object, object>({
  browser: [
    async ({ browser }, use) => {
      const newContext = browser.newContext.bind(browser);
      browser.newContext = async (...args: Parameters<typeof newContext>): Promise<BrowserContext> => {
        const context = await newContext(...args);
        await context.addInitScript(plainBackdrops);
        return context;
      };
      await use(browser);
    },
    { scope: 'worker' },
  ],
});
