import { expect, test, type Page } from '../support/test';
import { MATRIX, galleryUrl, noClippedLabels, noRawKeys, openInMatrix, shoot } from '../support/e2e';

async function box(page: Page, selector: string) {
  const b = await page.locator(selector).first().boundingBox();
  if (!b) throw new Error(`no box for ${selector}`);
  return b;
}

for (const combo of MATRIX) {
  test.describe(`kit gallery ${combo.lang} ${combo.theme}`, () => {
    let page: Page;
    const rtl = combo.lang === 'ar';

    test.beforeEach(async ({ browser }) => {
      page = await openInMatrix(browser, combo);
      await page.goto(galleryUrl());
      await expect(page.locator('html')).toHaveAttribute('lang', combo.lang);
      await expect(page.locator('html')).toHaveClass(combo.theme);
    });
    test.afterEach(async () => {
      await page.context().close();
    });

    test('layout: texts, sizes and the direction rules', async () => {
      await test.step('translated, unclipped labels; screenshots', async () => {
        await noRawKeys(page);
        await noClippedLabels(page);
        await shoot(page, 'gallery');
        await page.goto(`${galleryUrl()}?view=icons`);
        await expect(page.getByTestId('icon-sheet')).toBeVisible();
        await shoot(page, 'icons');
        await page.goto(galleryUrl());
      });

      await test.step('button and input are 36 px high; a mini sidebar row shows only its title', async () => {
        expect((await box(page, '[data-testid="button-row-default"] > button')).height).toBe(36);
        expect((await box(page, '[data-testid="input"]')).height).toBe(36);
        const mini = page.getByTestId('mini-row');
        await expect(mini).toHaveAttribute('title', /.+/);
        await expect(mini).toHaveText('');
      });

      await test.step('the switch thumb sits at the end side when on', async () => {
        const track = await box(page, '[data-testid="switch-on"]');
        const thumb = await box(page, '[data-testid="switch-on"] > span');
        const thumbCentre = thumb.x + thumb.width / 2;
        if (rtl) expect(thumbCentre).toBeLessThan(track.x + track.width / 2);
        else expect(thumbCentre).toBeGreaterThan(track.x + track.width / 2);
      });

      await test.step('a progress bar at 30 % is filled on its start side 30 % (the right in Arabic)', async () => {
        const bar = await box(page, '[data-testid="progress-30"]');
        const fill = await page
          .getByTestId('progress-30')
          .locator('div')
          .evaluate((el) => {
            const r = el.getBoundingClientRect();
            return { x: r.x, right: r.right };
          });
        const left = Math.max(fill.x, bar.x);
        const right = Math.min(fill.right, bar.x + bar.width);
        if (rtl) {
          expect(Math.abs(right - bar.x - bar.width)).toBeLessThan(1);
          expect(Math.abs(bar.x + bar.width - left - bar.width * 0.3)).toBeLessThan(1.5);
        } else {
          expect(Math.abs(left - bar.x)).toBeLessThan(1);
          expect(Math.abs(right - bar.x - bar.width * 0.3)).toBeLessThan(1.5);
        }
      });
    });

    test('overlays: dialog, alert dialog, select, menus and popover', async () => {
      await test.step('dialog: close button in the top end corner, at most 512 px wide, Escape closes', async () => {
        await page.getByTestId('open-dialog').click();
        const dialog = page.getByTestId('dialog');
        await expect(dialog).toBeVisible();
        await dialog.evaluate((el) => Promise.all(el.getAnimations().map((a) => a.finished)));
        await noRawKeys(page);
        await noClippedLabels(page);
        await shoot(page, 'dialog', { fullPage: false });
        const d = await box(page, '[data-testid="dialog"]');
        const close = await box(page, '[data-testid="dialog"] > button:last-child');
        expect(d.width).toBeLessThanOrEqual(512);
        expect(close.y - d.y).toBeLessThan(24);
        if (rtl) expect(close.x - d.x).toBeLessThan(24);
        else expect(d.x + d.width - (close.x + close.width)).toBeLessThan(24);
        await page.keyboard.press('Escape');
        await expect(dialog).toBeHidden();
      });

      await test.step('alert dialog: focus on cancel, overlay clicks ignored', async () => {
        await page.getByTestId('open-alert').click();
        const alert = page.getByRole('alertdialog');
        await expect(alert).toBeVisible();
        await expect(alert.getByRole('button').first()).toBeFocused();
        await page.mouse.click(5, 5);
        await expect(alert).toBeVisible();
        await page.keyboard.press('Escape');
        await expect(alert).toBeHidden();
      });

      await test.step('a select longer than 384 px shows its scroll buttons', async () => {
        await page.getByTestId('select-long').click();
        const content = page.getByTestId('select-long-content');
        await expect(content).toBeVisible();
        expect((await content.boundingBox())!.height).toBeLessThanOrEqual(384);
        await expect(content.locator('[aria-hidden]').last()).toBeVisible();
        await page.keyboard.press('End');
        await expect(content.locator('[aria-hidden]').first()).toBeVisible();
        await page.keyboard.press('Escape');
        await expect(content).toBeHidden();
      });

      await test.step('menus and the popover open and close on Escape', async () => {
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
        const popover = page.getByTestId('popover');
        await expect(popover).toBeVisible();
        expect(await popover.evaluate((el) => getComputedStyle(el).width)).toBe('288px');
        await page.keyboard.press('Escape');
        await expect(popover).toBeHidden();
      });
    });
  });
}
