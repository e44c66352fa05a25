import { expect, test } from '../support/test';
import { id, Q_NIGHT } from '../support/paneFixture';
import { badge, calls, openPane, row, rowMenu } from '../support/pane';

test('rows: sizes, the eight badges, the still bar, and an unknown queue or category', async ({ page }) => {
  await openPane(page);
  await expect(row(page, 4).locator('[data-sizes]')).toHaveText('1.5 KB');
  const expected = ['Downloading', 'Paused', 'Downloading', 'Paused', 'Completed', 'Failed', 'Queued', 'Pending', 'Cancelled', 'Deleted'];
  for (const [i, text] of expected.entries()) await expect(badge(page, i + 1)).toHaveText(text);
  // Paused without a size: no fill claims a share done.
  const still = row(page, 4).locator('[data-progress="still"]');
  await expect(still).toBeVisible();
  expect(await still.evaluate((el) => el.childElementCount)).toBe(0);
  await expect(row(page, 3).locator('[data-progress="sliding"]')).toBeVisible();
  await expect(row(page, 12).locator('[data-queue-bar]')).toHaveCount(0);
  await expect(row(page, 2).locator('[data-own-limit]')).toHaveText('250 KB/s');
  await expect(row(page, 9).locator('[data-own-limit]')).toHaveCount(0);
  // A 500-character name with an override mark stays on its own line and leaves the badges in place.
  const name = row(page, 12).locator('[data-filename]');
  expect(await name.evaluate((el) => getComputedStyle(el).unicodeBidi)).toBe('isolate');
  const [nameBox, badgeBox] = [await name.boundingBox(), await badge(page, 12).boundingBox()];
  expect(nameBox!.x + nameBox!.width).toBeLessThanOrEqual(badgeBox!.x + 1);
});

test('"Moved" shows when the file is gone, never outside the shell', async ({ browser }) => {
  const inShell = await browser.newPage();
  await openPane(inShell, {
    config: { answers: { file_exists: { fn: "(a) => !String(a.path).endsWith('report-final.pdf')" } } },
  });
  await expect(row(inShell, 5).locator('[data-moved]')).toHaveText('Moved');
  await expect(row(inShell, 11).locator('[data-moved]')).toHaveCount(0);
  expect((await calls(inShell, 'file_exists')).map((c) => c.args.path)).toContain('/home/tester/Downloads/report-final.pdf');
  await inShell.close();
  const outside = await browser.newPage();
  await openPane(outside, { shell: false });
  await expect(badge(outside, 5)).toHaveText('Completed');
  await expect(outside.locator('[data-moved]')).toHaveCount(0);
  await outside.close();
});

test('pause, then a refused pause rolls back to Downloading', async ({ page }) => {
  await openPane(page, { config: { answers: { pause_download: { sequence: [{ value: null }, { error: 'Download not found: x' }] } } } });
  await row(page, 1).locator('[data-primary-action="pause"]').click();
  await expect(badge(page, 1)).toHaveText('Paused');
  await expect(page.getByText('Download paused')).toBeVisible();
  await row(page, 1).locator('[data-primary-action="resume"]').click();
  await expect(badge(page, 1)).toHaveText('Downloading');
  await row(page, 1).locator('[data-primary-action="pause"]').click();
  await expect(page.getByText('Could not pause the download')).toBeVisible();
  await expect(badge(page, 1)).toHaveText('Downloading');
  expect((await calls(page, 'pause_download')).map((c) => c.args)).toEqual([{ id: id(1) }, { id: id(1) }]);
});

test('a refused start of a queued download leaves it Paused; a refused stop stays Cancelled', async ({ page }) => {
  await openPane(page, { config: { answers: { resume_download: { error: 'no' }, cancel_download: { error: 'no' } } } });
  await row(page, 7).locator('[data-primary-action="resume"]').click();
  await expect(page.getByText('Could not resume the download')).toBeVisible();
  await expect(badge(page, 7)).toHaveText('Paused');
  await rowMenu(page, 1, 'Stop download');
  await expect(page.getByText('Could not cancel the download')).toBeVisible();
  await expect(badge(page, 1)).toHaveText('Cancelled');
});

test('retry outside the shell gives Pending and the info toast', async ({ page }) => {
  await openPane(page, { shell: false });
  await row(page, 6).locator('[data-primary-action="retry"]').click();
  await expect(badge(page, 6)).toHaveText('Pending');
  await expect(page.getByText('Download queued to retry')).toBeVisible();
});

test('own speed limit: Apply 250, then No limit', async ({ page }) => {
  await openPane(page);
  await row(page, 4).locator('[data-chevron]').click();
  const field = row(page, 4).locator('[data-speed-field]');
  await field.fill('250');
  await row(page, 4).getByRole('button', { name: 'Apply' }).click();
  await expect(row(page, 4).locator('[data-own-limit]')).toHaveText('250 KB/s');
  await expect(page.getByText('Speed limit set to 250 KB/s')).toBeVisible();
  await row(page, 4).getByRole('button', { name: 'No limit' }).click();
  await expect(page.getByText('Speed limit off')).toBeVisible();
  await expect(row(page, 4).locator('[data-own-limit]')).toHaveCount(0);
  await expect(field).toHaveValue('');
  expect((await calls(page, 'update_download')).map((c) => c.args)).toEqual([
    { id: id(4), updates: { speed_limit: 256000 } },
    { id: id(4), updates: { speed_limit: 0 } },
  ]);
});

test('move to queue reaches the engine; a refusal puts the row back', async ({ page }) => {
  await openPane(page, { config: { answers: { update_download: { sequence: [{ value: null }, { error: 'Download not found: x' }] } } } });
  const bar = (n: number) => row(page, n).locator('[data-queue-bar]');
  await row(page, 5).locator('[data-row-menu-button]').click();
  await page.locator('[data-row-menu]').getByRole('menuitem', { name: 'Move to queue' }).click();
  await page.getByRole('menuitem', { name: 'Night' }).click();
  await expect(page.getByText('Moved to queue', { exact: true })).toBeVisible();
  await expect(bar(5)).toHaveCSS('background-color', 'rgb(124, 58, 237)');
  await row(page, 8).locator('[data-row-menu-button]').click();
  await page.locator('[data-row-menu]').getByRole('menuitem', { name: 'Move to queue' }).click();
  await page.getByRole('menuitem', { name: 'Night' }).click();
  await expect(page.getByText('Could not move the download to the queue')).toBeVisible();
  await expect(bar(8)).toHaveCSS('background-color', 'rgb(73, 171, 132)');
  expect((await calls(page, 'update_download')).map((c) => c.args)).toEqual([
    { id: id(5), updates: { queue_id: Q_NIGHT } },
    { id: id(8), updates: { queue_id: Q_NIGHT } },
  ]);
});

test('a header click expands while nothing is selected, and selects once something is', async ({ page }) => {
  await openPane(page);
  await row(page, 3).locator('[data-filename]').click();
  await expect(row(page, 3).locator('[data-expanded-panel]')).toBeVisible();
  await expect(row(page, 3)).toHaveAttribute('data-focused', '');
  await rowMenu(page, 1, 'Select');
  await row(page, 4).locator('[data-filename]').click();
  await expect(row(page, 4)).toHaveAttribute('data-selected', '');
  await expect(row(page, 4).locator('[data-expanded-panel]')).toHaveCount(0);
  // Buttons and menu items of a row never count as a click on it.
  await row(page, 6).locator('[data-row-menu-button]').click();
  await page.keyboard.press('Escape');
  await expect(row(page, 6)).not.toHaveAttribute('data-selected', '');
  await expect(row(page, 6)).not.toHaveAttribute('data-focused', '');
});

test('a toast on its way out takes no click: a row under it still pauses and resumes', async ({ page }) => {
  // A held clock: the toast stays its whole time, and once closed stays leaving, however slow the machine.
  await page.clock.install();
  await openPane(page);
  await page.clock.pauseAt(await page.evaluate(() => Date.now() + 100));
  await row(page, 1).locator('[data-primary-action="pause"]').click();
  const toast = page.locator('[data-sonner-toast]', { hasText: 'Download paused' });
  // The toast library shows a toast from a zero timer.
  await page.clock.runFor(10);
  await expect(toast).toBeVisible();
  await toast.locator('[data-close-button]').click();
  await expect(toast).toHaveAttribute('data-removed', 'true');
  // Every point of the toast's box, and of the band below it that the leaving toast reaches, falls through to the page.
  const box = (await toast.boundingBox())!;
  const taken = await page.evaluate(({ x, y, width, height }) => {
    const points: Array<[number, number]> = [];
    for (let dy = 0; dy <= height * 1.5; dy += height / 4) points.push([x + width / 2, y + dy], [x + 8, y + dy], [x + width - 8, y + dy]);
    return points.filter(([px, py]) => document.elementFromPoint(px, py)?.closest('[data-sonner-toast]')).length;
  }, box);
  expect(taken).toBe(0);
  await row(page, 1).locator('[data-primary-action="resume"]').click();
  await expect(badge(page, 1)).toHaveText('Downloading');
});

test('under a dialog the spinners and sliding bars behind it stand still, and move again once it is gone', async ({ page }) => {
  await openPane(page);
  const moving = [row(page, 1).locator('.animate-spin'), row(page, 3).locator('[data-progress="sliding"] > *')];
  const states = () => Promise.all(moving.map((part) => part.evaluate((el) => getComputedStyle(el).animationPlayState)));
  expect(await states()).toEqual(['running', 'running']);
  await page.keyboard.press('Control+n');
  await expect(page.locator('[data-dialog="new-download"]')).toBeVisible();
  expect(await states()).toEqual(['paused', 'paused']);
  await page.keyboard.press('Escape');
  await expect(page.locator('[data-dialog-overlay]')).toHaveCount(0);
  expect(await states()).toEqual(['running', 'running']);
});
