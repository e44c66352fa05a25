import { expect, test } from '../support/test';
import { noRawKeys, seedStorage, shoot, withShell } from '../support/e2e';

// A stub under which no colour-scheme query matches: a desktop that states
// no preference (Chromium's own 'no-preference' still reports light).
const noSchemePreference = () => {
  const real = window.matchMedia.bind(window);
  window.matchMedia = (query: string) =>
    query.includes('prefers-color-scheme')
      ? ({ matches: false, media: query, addEventListener() {}, removeEventListener() {}, addListener() {}, removeListener() {}, onchange: null, dispatchEvent: () => false } as unknown as MediaQueryList)
      : real(query);
};

const rootState = () =>
  ({
    className: document.documentElement.className,
    background: getComputedStyle(document.documentElement).backgroundColor,
  });

test.describe('first frame before the page script runs', () => {
  test.beforeEach(async ({ page }) => {
    await page.route('**/assets/*.js', (route) => route.abort());
  });

  test('a stored light theme paints white', async ({ page }) => {
    await seedStorage(page, { 'velmora-theme': 'light' });
    await page.goto('/');
    expect(await page.evaluate(rootState)).toEqual({ className: 'light', background: 'rgb(255, 255, 255)' });
  });

  test('no stored theme and no stated preference paints dark', async ({ page }) => {
    await page.addInitScript(noSchemePreference);
    await page.goto('/');
    expect(await page.evaluate(rootState)).toEqual({ className: 'dark', background: 'rgb(38, 38, 38)' });
  });
});

test('with the page script, "system" and no stated preference end light', async ({ page }) => {
  await page.addInitScript(noSchemePreference);
  await seedStorage(page, { 'velmora-theme': 'system' });
  await page.goto('/');
  await expect(page.getByRole('heading')).toBeVisible();
  await expect(page.locator('html')).toHaveClass('light');
  expect(await page.evaluate(() => localStorage.getItem('velmora-theme'))).toBe('system');
});

test('Arabic: right to left with the Kufi web font loaded', async ({ page }) => {
  await withShell(page, { settings: { language: 'ar' } });
  await seedStorage(page, { 'velmora:lang': 'ar' });
  await page.goto('/');
  const html = page.locator('html');
  await expect(html).toHaveAttribute('lang', 'ar');
  await expect(html).toHaveAttribute('dir', 'rtl');
  await expect(page.getByRole('heading')).toHaveText('مرحبًا بك في Velmora Downloader');
  const font = await page.evaluate(() => document.documentElement.style.getPropertyValue('--font-sans'));
  expect(font.startsWith("'Noto Kufi Arabic'")).toBe(true);
  await expect
    .poll(() =>
      page.evaluate(() =>
        [...document.fonts].filter((f) => f.family.replace(/["']/g, '') === 'Noto Kufi Arabic').map((f) => f.status),
      ),
    )
    .toContain('loaded');
  await noRawKeys(page);
  await shoot(page, 'page');
});

test('the engine settings win over the stored language once they load', async ({ browser }) => {
  const context = await browser.newContext({ locale: 'en-US', baseURL: test.info().project.use.baseURL });
  const page = await context.newPage();
  // Paused before the page loads: the engine's answer comes only when the
  // test lets time pass. The margin is more than any command's delay.
  await page.clock.install({ time: new Date('2026-01-05T10:00:00Z') });
  await page.clock.pauseAt(new Date('2026-01-05T10:01:00Z'));
  await withShell(page, {
    answers: { get_settings: { delay: 1000, then: { fn: '() => ({ language: "", theme: "dark", font: null })' } } },
  });
  await seedStorage(page, { 'velmora:lang': 'fr' });
  await page.goto('/');
  await expect(page.getByRole('heading')).toHaveText('Bienvenue dans Velmora Downloader');
  await page.clock.runFor(1000);
  await expect(page.getByRole('heading')).toHaveText('Welcome to Velmora Downloader');
  await expect(page.locator('html')).toHaveClass('dark');
  expect(await page.evaluate(() => localStorage.getItem('velmora:lang'))).toBe('en');
  await context.close();
});
