import { expect, test, type Page } from '@playwright/test';
import { MATRIX, galleryUrl, noClippedLabels, noRawKeys, openInMatrix, shoot } from '../support/e2e';

async function box(page: Page, selector: string) {
  const b = await page.locator(selector).first().boundingBox();
  if (!b) throw new Error(`no box for ${selector}`);
  return b;
}

for (const combo of MATRIX) {
  test.describe(`kit gallery ${combo.lang} ${combo.theme}`, () => {
    let page: Page;
    test.beforeEach(async ({ browser }) => {
      page = await openInMatrix(browser, combo);
      await page.goto(galleryUrl());
      await expect(page.locator('html')).toHaveAttribute('lang', combo.lang);
      await expect(page.locator('html')).toHaveClass(combo.theme);
      await page.evaluate(() => document.fonts.ready);
    });
    test.afterEach(async () => {
      await page.context().close();
    });

    test('shows translated, unclipped labels', async () => {
      await noRawKeys(page);
      await noClippedLabels(page);
      await shoot(page, 'gallery');
      await page.goto(`${galleryUrl()}?view=icons`);
      await expect(page.getByTestId('icon-sheet')).toBeVisible();
      await shoot(page, 'icons');
    });

    test('dialog: close button at the top end corner, Escape closes, at most 512 px wide', async () => {
      await page.getByTestId('open-dialog').click();
      const dialog = page.getByTestId('dialog');
      await expect(dialog).toBeVisible();
      await noRawKeys(page);
      await noClippedLabels(page);
      await shoot(page, 'dialog', { fullPage: false });
      const d = await box(page, '[data-testid="dialog"]');
      const close = await box(page, '[data-testid="dialog"] > button:last-child');
      expect(d.width).toBeLessThanOrEqual(512);
      expect(close.y - d.y).toBeLessThan(24);
      if (combo.lang === 'ar') expect(close.x - d.x).toBeLessThan(24);
      else expect(d.x + d.width - (close.x + close.width)).toBeLessThan(24);
      await page.keyboard.press('Escape');
      await expect(dialog).toBeHidden();
    });

    test('alert dialog: focus on cancel, overlay clicks ignored', async () => {
      await page.getByTestId('open-alert').click();
      const alert = page.getByRole('alertdialog');
      await expect(alert).toBeVisible();
      await expect(alert.getByRole('button').first()).toBeFocused();
      await page.mouse.click(5, 5);
      await expect(alert).toBeVisible();
      await page.keyboard.press('Escape');
      await expect(alert).toBeHidden();
    });

    test('switch thumb and progress fill follow the rules of direction', async () => {
      const track = await box(page, '[data-testid="switch-on"]');
      const thumb = await box(page, '[data-testid="switch-on"] > span');
      const thumbCentre = thumb.x + thumb.width / 2;
      if (combo.lang === 'ar') expect(thumbCentre).toBeLessThan(track.x + track.width / 2);
      else expect(thumbCentre).toBeGreaterThan(track.x + track.width / 2);

      const bar = await box(page, '[data-testid="progress-30"]');
      const fill = await page.getByTestId('progress-30').locator('div').evaluate((el) => {
        const r = el.getBoundingClientRect();
        return { x: r.x, width: r.width, right: r.right };
      });
      const visibleRight = Math.min(fill.right, bar.x + bar.width);
      expect(Math.abs(Math.max(fill.x, bar.x) - bar.x)).toBeLessThan(1);
      expect(Math.abs(visibleRight - bar.x - bar.width * 0.3)).toBeLessThan(1.5);
    });

    test('a long select shows its scroll buttons; menus and popover close on Escape', async () => {
      await page.getByTestId('select-long').click();
      const content = page.getByTestId('select-long-content');
      await expect(content).toBeVisible();
      expect((await content.boundingBox())!.height).toBeLessThanOrEqual(384);
      await page.keyboard.press('End');
      await expect(content.locator('[aria-hidden]').first()).toBeVisible();
      await page.keyboard.press('Escape');
      await expect(content).toBeHidden();

      await page.getByTestId('open-menu').click();
      await expect(page.getByTestId('menu')).toBeVisible();
      await noClippedLabels(page);
      await page.keyboard.press('Escape');
      await expect(page.getByTestId('menu')).toBeHidden();

      await page.getByTestId('context-area').click({ button: 'right' });
      await expect(page.getByTestId('context-menu')).toBeVisible();
      await page.keyboard.press('Escape');
      await expect(page.getByTestId('context-menu')).toBeHidden();

      await page.getByTestId('open-popover').click();
      await expect(page.getByTestId('popover')).toBeVisible();
      expect(Math.round((await page.getByTestId('popover').boundingBox())!.width)).toBe(288);
      await page.keyboard.press('Escape');
      await expect(page.getByTestId('popover')).toBeHidden();
    });

    test('sizes: button and input 36 px; mini sidebar row keeps its label as title only', async () => {
      const button = await box(page, '[data-testid="button-row-default"] > button');
      const input = await box(page, '[data-testid="input"]');
      expect(button.height).toBe(36);
      expect(input.height).toBe(36);
      const mini = page.getByTestId('mini-row');
      await expect(mini).toHaveAttribute('title', /.+/);
      await expect(mini).toHaveText('');
    });
  });
}
