import { readFileSync } from 'node:fs';
import path from 'node:path';
import { expect, type Page } from '../support/test';
import { matrixTest, noClippedLabels, noRawKeys, seedStorage, shoot } from '../support/e2e';
import { paneStorage } from '../support/paneFixture';
import { list, row, rowMenuAction } from '../support/pane';

const lookFaults = readFileSync(path.join(import.meta.dirname, '../support/look-faults.js'), 'utf8');

async function check(page: Page, name: string) {
  await noRawKeys(page);
  await noClippedLabels(page);
  await shoot(page, name, { fullPage: false });
}

const closeAll = async (page: Page) => {
  await page.keyboard.press('Escape');
  await expect(page.locator('[role="dialog"], [role="alertdialog"], [role="menu"]')).toHaveCount(0);
};

const x = async (page: Page, selector: string) => (await page.locator(selector).first().boundingBox())!.x;

matrixTest('the pane, its menus and dialogs in every language and theme', async ({ page, lang }) => {
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await seedStorage(page, paneStorage());
  await page.goto('/');
  await expect(row(page, 1)).toBeVisible();
  await check(page, 'pane-collapsed');

  // A speed reads as its figure does; chevrons turn with the text direction.
  expect(await row(page, 1).locator('[data-speed]').getAttribute('dir')).toBe('ltr');
  const chevron = await row(page, 1).locator('[data-chevron] svg').evaluate((el) => getComputedStyle(el).rotate);
  expect(chevron).toBe(lang === 'ar' ? '180deg' : 'none');

  // From the bottom up: a panel opening (and filling once its details arrive)
  // moves only the rows below it, never a chevron still to be clicked.
  for (const n of [3, 2, 1]) {
    await row(page, n).locator('[data-chevron]').click();
    await expect(row(page, n).locator('[data-expanded-panel]')).toBeVisible();
  }
  await expect(page.locator('[data-expanded-panel]')).toHaveCount(3);
  await check(page, 'pane-expanded');
  // Bars, the segment map and "done / total" run from where the page's
  // reading starts: the right in Arabic, segment 1 there in map and grid alike.
  expect(((await page.evaluate(lookFaults)) as { sides: string[] }).sides).toEqual([]);
  const cellSide = async (n: number) => (await row(page, 1).locator(`[data-segment-cell="${n}"]`).boundingBox())!.x;
  const blockSide = async (n: number) => (await row(page, 1).locator(`[data-segment-block="${n}"]`).boundingBox())!.x;
  expect(lang === 'ar' ? (await cellSide(1)) > (await cellSide(2)) : (await cellSide(1)) < (await cellSide(2))).toBe(true);
  expect(lang === 'ar' ? (await blockSide(1)) > (await blockSide(2)) : (await blockSide(1)) < (await blockSide(2))).toBe(true);
  for (const n of [3, 2, 1]) {
    await row(page, n).locator('[data-chevron]').click();
    await expect(row(page, n).locator('[data-expanded-panel]')).toHaveCount(0);
  }

  for (const n of [2, 6]) await rowMenuAction(page, n, 'select');
  await expect(page.locator('[data-selection-bar="open"]')).toBeVisible();
  await check(page, 'pane-selection-bar');
  const [selectAll, clear] = [await x(page, '[data-bulk="select-all"]'), await x(page, '[data-bulk="clear"]')];
  expect(lang === 'ar' ? clear < selectAll : clear > selectAll).toBe(true);

  await row(page, 5).locator('[data-row-menu-button]').click();
  await expect(page.locator('[data-row-menu]')).toBeVisible();
  // The dropdown lines up with the menu button's end edge, once placed: it
  // shows first and is moved beside its button after being measured.
  const button = (await row(page, 5).locator('[data-row-menu-button]').boundingBox())!;
  await expect
    .poll(async () => {
      const menu = (await page.locator('[data-row-menu]').boundingBox())!;
      return lang === 'ar' ? Math.abs(menu.x - button.x) : Math.abs(menu.x + menu.width - (button.x + button.width));
    })
    .toBeLessThan(2);
  await check(page, 'pane-row-menu');
  await closeAll(page);

  const listBox = (await list(page).boundingBox())!;
  await page.mouse.click(listBox.x + 3, listBox.y + 300, { button: 'right' });
  await expect(page.locator('[data-page-context-menu]')).toBeVisible();
  await check(page, 'pane-context-menu');
  await closeAll(page);

  await rowMenuAction(page, 5, 'remove');
  await expect(page.locator('[data-delete-file-panel]')).toBeVisible();
  await check(page, 'pane-remove-one');
  await closeAll(page);
  await rowMenuAction(page, 2, 'remove');
  await expect(page.locator('[data-note="amber"]')).toBeVisible();
  await check(page, 'pane-remove-one-incomplete');
  await closeAll(page);

  await rowMenuAction(page, 11, 'select');
  await rowMenuAction(page, 5, 'select');
  await page.locator('[data-bulk="remove"]').click();
  await expect(page.locator('[data-remove-dialog="many"] [data-delete-file-panel]')).toBeVisible();
  await check(page, 'pane-remove-many');
  await closeAll(page);

  await rowMenuAction(page, 1, 'details');
  await expect(page.locator('[data-live-stats]')).toBeVisible();
  await check(page, 'pane-details-downloading');
  await closeAll(page);
  await rowMenuAction(page, 5, 'details');
  await expect(page.locator('[data-details-dialog="completed"]')).toBeVisible();
  await check(page, 'pane-details-completed');
  await closeAll(page);

  await page.locator('[data-search]').fill('no such file anywhere');
  await expect(page.locator('[data-empty="no-match"]')).toBeVisible();
  await check(page, 'pane-no-match');
});

matrixTest('the welcome view in every language and theme', async ({ page }) => {
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.goto('/');
  await expect(page.locator('[data-empty="welcome"]')).toBeVisible();
  await check(page, 'pane-welcome');
});
