import { expect, test, type Page } from '../support/test';
import { openInMatrix, seedStorage, shoot, type Lang, type Theme } from '../support/e2e';
import { FIXTURE, id, manyDownloads, paneStorage } from '../support/paneFixture';
import { badge, calls, list, openPane, row, rowMenu, rowMenuAction, selectedCount } from '../support/pane';
import { holdTime } from '../support/probe';

const focusedName = (page: Page) => page.locator('[data-focused] [data-filename]');
const selectedRows = (page: Page) => page.locator('[data-download-item][data-selected]');

test.describe('keyboard', () => {
  test('first ArrowDown focuses the first row, a first ArrowUp the last; Shift+ArrowDown on the last toggles it', async ({ page }) => {
    await openPane(page, { downloads: FIXTURE.slice(0, 4) });
    await list(page).focus();
    await page.keyboard.press('ArrowDown');
    await expect(focusedName(page)).toHaveText(FIXTURE[0].filename);
    await page.keyboard.press('Escape');
    await page.keyboard.press('ArrowUp');
    await expect(focusedName(page)).toHaveText(FIXTURE[3].filename);
    await page.keyboard.press('Shift+ArrowDown');
    await expect(selectedRows(page)).toHaveCount(1);
    await page.keyboard.press('Shift+ArrowDown');
    await expect(selectedRows(page)).toHaveCount(0);
  });

  test('Space twice selects then deselects; Shift+ArrowDown after Space selects the range', async ({ page }) => {
    await openPane(page, { downloads: FIXTURE.slice(0, 4) });
    await list(page).focus();
    await page.keyboard.press('Space');
    await expect(selectedCount(page)).toHaveText('1 selected');
    await page.keyboard.press('Space');
    await expect(selectedRows(page)).toHaveCount(0);
    await page.keyboard.press('Space');
    await page.keyboard.press('Shift+ArrowDown');
    await page.keyboard.press('Shift+ArrowDown');
    await expect(selectedCount(page)).toHaveText('3 selected');
  });

  test('Delete with a focused row and three others selected asks for the focused row only', async ({ page }) => {
    await openPane(page);
    await list(page).focus();
    await page.keyboard.press('ArrowDown');
    for (const n of [3, 5, 7]) await rowMenu(page, n, 'Select');
    await expect(selectedCount(page)).toHaveText('3 selected');
    await list(page).focus();
    await page.keyboard.press('Delete');
    const dialog = page.getByRole('alertdialog');
    await expect(dialog).toContainText('Remove download');
    await expect(dialog).toContainText(FIXTURE[0].filename);
  });

  test('Delete with no focused row opens the many dialog', async ({ page }) => {
    await openPane(page);
    await rowMenu(page, 3, 'Select');
    await rowMenu(page, 5, 'Select');
    await list(page).focus();
    await page.keyboard.press('Delete');
    await expect(page.getByRole('alertdialog')).toContainText('Remove 2 download(s)');
  });

  test('digits typed into the speed field move neither focus nor selection', async ({ page }) => {
    await openPane(page);
    await row(page, 4).locator('[data-chevron]').click();
    const field = row(page, 4).locator('[data-speed-field]');
    await field.click();
    await page.keyboard.type('12');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Space');
    await expect(page.locator('[data-focused]')).toHaveCount(0);
    await expect(selectedRows(page)).toHaveCount(0);
  });

  test('Ctrl+A with a queue chosen selects only that queue\'s rows', async ({ page }) => {
    await openPane(page);
    await page.locator('[data-filter-select="queue"]').click();
    await page.getByRole('option', { name: 'Night' }).click();
    await expect(page.locator('[data-download-item]')).toHaveCount(2);
    await list(page).focus();
    await page.keyboard.press('Control+a');
    await expect(selectedCount(page)).toHaveText('2 selected');
  });
});

test.describe('rubber band', () => {
  const geometry = async (page: Page) => {
    const box = (await list(page).boundingBox())!;
    const rowBox = async (n: number) => (await row(page, n).boundingBox())!;
    return { box, rowBox };
  };

  test('from below the last row up over three rows, back to one; a plain click clears', async ({ page }) => {
    // Without motion the selection bar takes its height at once.
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await openPane(page, { downloads: FIXTURE.slice(0, 4) });
    const { box, rowBox } = await geometry(page);
    const x = box.x + box.width / 2;
    await page.mouse.move(x, box.y + box.height - 20);
    await page.mouse.down();
    // The first selected row brings in the selection bar, which moves the list down.
    await page.mouse.move(x, box.y + box.height - 40, { steps: 3 });
    await expect(page.locator('[data-selection-bar="open"]')).toBeVisible();
    const r2 = await rowBox(2);
    await page.mouse.move(x, r2.y + r2.height / 2, { steps: 8 });
    await expect(selectedRows(page)).toHaveCount(3);
    await expect(page.locator('[data-drag-box]')).toBeVisible();
    const r4 = await rowBox(4);
    await page.mouse.move(x, r4.y + r4.height / 2, { steps: 8 });
    await expect(selectedRows(page)).toHaveCount(1);
    await page.mouse.up();
    await expect(page.locator('[data-drag-box]')).toHaveCount(0);
    await expect(selectedRows(page)).toHaveCount(1);
    await page.mouse.click(x, box.y + box.height - 20);
    await expect(selectedRows(page)).toHaveCount(0);
  });

  test('with Shift the earlier selection stays, and a Shift click keeps it', async ({ page }) => {
    await openPane(page, { downloads: FIXTURE.slice(0, 4) });
    await rowMenu(page, 1, 'Select');
    const { box, rowBox } = await geometry(page);
    const x = box.x + box.width / 2;
    await page.keyboard.down('Shift');
    await page.mouse.move(x, box.y + box.height - 20);
    await page.mouse.down();
    const r4 = await rowBox(4);
    await page.mouse.move(x, r4.y + r4.height / 2, { steps: 6 });
    await page.mouse.up();
    await expect(selectedRows(page)).toHaveCount(2);
    await page.mouse.click(x, box.y + box.height - 20);
    await page.keyboard.up('Shift');
    await expect(selectedRows(page)).toHaveCount(2);
  });

  test('held above the top edge it scrolls up frame after frame and the selection grows', async ({ page }) => {
    await openPane(page, { downloads: manyDownloads(400) });
    await list(page).evaluate((el) => (el.scrollTop = 6000));
    await expect(page.locator('[data-download-item]').first()).toBeVisible();
    const box = (await list(page).boundingBox())!;
    const x = box.x + 3;
    await page.mouse.move(x, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(x, box.y + 100, { steps: 5 });
    const first = await selectedRows(page).count();
    const top = await list(page).evaluate((el) => el.scrollTop);
    await page.mouse.move(x, box.y - 10, { steps: 2 });
    await expect.poll(() => list(page).evaluate((el) => el.scrollTop)).toBeLessThan(top - 200);
    await page.mouse.up();
    const count = Number((await page.locator('[data-selected-count]').textContent())?.split(' ')[0]);
    expect(count).toBeGreaterThan(first + 2);
  });
});

test.describe('bulk actions', () => {
  test('pause over three with the second refused', async ({ page }) => {
    await openPane(page, { config: { answers: { pause_download: { fn: `(a) => a.id === '${id(7)}' ? Promise.reject('no') : null` } } } });
    for (const n of [8, 7, 1]) await rowMenu(page, n, 'Select');
    await page.locator('[data-bulk="pause"]').click();
    await expect(page.getByText('Paused 2 download(s)')).toBeVisible();
    await expect(badge(page, 7)).toHaveText('Queued');
    await expect(badge(page, 8)).toHaveText('Paused');
    await expect(selectedCount(page)).toHaveText('3 selected');
    expect((await calls(page, 'pause_download')).map((c) => c.args.id)).toEqual([id(8), id(7), id(1)]);
  });

  test('one failed and one paused show Resume, Stop and Retry but no Pause', async ({ page }) => {
    await openPane(page);
    for (const n of [6, 2]) await rowMenu(page, n, 'Select');
    for (const name of ['resume', 'stop', 'retry']) await expect(page.locator(`[data-bulk="${name}"]`)).toBeVisible();
    await expect(page.locator('[data-bulk="pause"]')).toHaveCount(0);
  });

  test('a completed download in the selection is skipped and the selection stays', async ({ page }) => {
    await openPane(page);
    for (const n of [5, 2]) await rowMenu(page, n, 'Select');
    await page.locator('[data-bulk="resume"]').click();
    await expect(page.getByText('Resumed 1 download(s)')).toBeVisible();
    await expect(badge(page, 5)).toHaveText('Completed');
    await expect(selectedCount(page)).toHaveText('2 selected');
    expect((await calls(page, 'resume_download')).map((c) => c.args.id)).toEqual([id(2)]);
  });
});

test('filter bar: Clear appears with one typed character and hides after Clear', async ({ page }) => {
  await openPane(page);
  const clear = page.locator('[data-filter-clear]');
  await expect(clear).toHaveCount(0);
  await page.locator('[data-search]').fill('u');
  await expect(clear).toBeVisible();
  await clear.click();
  await expect(clear).toHaveCount(0);
  await expect(page.locator('[data-search]')).toHaveValue('');
});

test('context menu: empty space, a row, the search field; entries and position', async ({ page }) => {
  await openPane(page);
  const box = (await list(page).boundingBox())!;
  await page.mouse.click(box.x + 3, box.y + 200, { button: 'right' });
  const menu = page.locator('[data-page-context-menu]');
  await expect(menu.getByRole('menuitem')).toHaveText(['Add download⌘N', 'Batch import⌘I', 'Paste links⌘V', 'New queue', 'Settings⌘,']);
  await page.keyboard.press('Escape');
  await expect(menu).toHaveCount(0);
  await row(page, 2).locator('[data-filename]').click({ button: 'right' });
  await expect(page.locator('[data-row-menu]')).toBeVisible();
  await expect(menu).toHaveCount(0);
  await page.keyboard.press('Escape');
  await page.locator('[data-search]').click({ button: 'right' });
  await expect(menu).toHaveCount(0);
  await page.mouse.click(box.x + 3, box.y + box.height - 5, { button: 'right' });
  // Measured once its entry (a small zoom) has finished.
  await menu.evaluate((el) => Promise.all(el.getAnimations({ subtree: true }).map((a) => a.finished)));
  const menuBox = (await menu.boundingBox())!;
  expect(menuBox.y).toBeLessThanOrEqual(760 - 252 - 10 + 1);
});

test.describe('remove dialogs', () => {
  test('Enter right after opening, focus on Cancel, removes and keeps the file', async ({ page }) => {
    // The toast lives 3 s of the page's clock, held so it waits to be read.
    await page.clock.install();
    await openPane(page);
    await holdTime(page);
    await rowMenu(page, 5, 'Remove');
    await expect(page.getByRole('alertdialog')).toContainText('Also delete the file from disk');
    await expect(page.getByRole('button', { name: 'Cancel' })).toBeFocused();
    await page.keyboard.press('Enter');
    await expect(row(page, 5)).toHaveCount(0);
    expect((await calls(page, 'delete_download')).map((c) => c.args)).toEqual([{ id: id(5), delete_file: false }]);
    const removed = page.getByText('Download removed', { exact: true });
    for (let passed = 0; passed < 2000 && (await removed.count()) === 0; passed += 10) await page.clock.runFor(10);
    await expect(removed).toBeVisible();
  });

  test('the three descriptions follow file_exists', async ({ page }) => {
    await openPane(page, { config: { answers: { file_exists: { fn: "(a) => !String(a.path).endsWith('report-final.pdf')" } } } });
    const dialog = page.getByRole('alertdialog');
    for (const [n, text] of [
      [5, 'was moved or deleted. Remove it from the download list?'],
      [11, 'from the download list?'],
      [2, 'This download is not complete.'],
    ] as const) {
      await rowMenu(page, n, 'Remove');
      await expect(dialog).toContainText(text);
      await page.keyboard.press('Escape');
      await expect(dialog).toHaveCount(0);
    }
  });

  test('five selected, two completed, one on disk: n = 5, box n = 1, confirm waits for the checks', async ({ page }) => {
    // The checks answer after 1.5 s of the page's clock, held until the
    // disabled button has been seen.
    await page.clock.install();
    await openPane(page, {
      config: { answers: { file_exists: { delay: 1500, then: { fn: "(a) => String(a.path).endsWith('report-final.pdf')" } } } },
    });
    await holdTime(page);
    for (const n of [5, 11, 1, 2, 7]) await rowMenu(page, n, 'Select');
    await page.locator('[data-bulk="remove"]').click();
    const dialog = page.getByRole('alertdialog');
    await expect(dialog).toContainText('Remove 5 download(s)');
    await expect(dialog.getByRole('button', { name: 'Remove' })).toBeDisabled();
    await page.clock.runFor(1500);
    await expect(dialog).toContainText('Also delete 1 file(s) from disk');
    await expect(dialog.getByRole('button', { name: 'Remove' })).toBeEnabled();
  });

  test('Enter while the many dialog checks removes all and keeps the files', async ({ page }) => {
    await openPane(page, { config: { answers: { file_exists: { delay: 60000 } } } });
    for (const n of [5, 11, 2]) await rowMenu(page, n, 'Select');
    await page.locator('[data-bulk="remove"]').click();
    await expect(page.getByText('Checking files on disk…')).toBeVisible();
    await page.keyboard.press('Enter');
    await expect(page.getByRole('alertdialog')).toHaveCount(0);
    await expect.poll(async () => (await calls(page, 'delete_download')).map((c) => c.args.delete_file)).toEqual([false, false, false]);
  });
});

test.describe('details dialog', () => {
  const open = async (page: Page, n: number) => {
    await rowMenu(page, n, 'Show details');
    return page.getByRole('dialog');
  };

  test('a paused download at 200 KB/s: slider at 200, released at 0 sends 0', async ({ page }) => {
    const downloads = FIXTURE.map((d) => (d.id === id(2) ? { ...d, speed_limit: 204800 } : d));
    await openPane(page, { downloads });
    const dialog = await open(page, 2);
    await expect(dialog.locator('[data-limit-text]')).toHaveText('200 KB/s');
    await expect(dialog.getByRole('slider')).toHaveAttribute('aria-valuenow', '200');
    await dialog.getByRole('slider').focus();
    await page.keyboard.press('Home');
    await expect(dialog.locator('[data-limit-text]')).toHaveText('No limit');
    await expect.poll(async () => (await calls(page, 'update_download')).map((c) => c.args)).toEqual([{ id: id(2), updates: { speed_limit: 0 } }]);
  });

  test('destination: Move file for a completed one, Save for a paused one, nothing when unchanged; no Edit while downloading', async ({ page }) => {
    await openPane(page);
    let dialog = await open(page, 5);
    await expect(dialog.locator('[data-details-category]')).toHaveText('Documents');
    await dialog.locator('[data-edit-destination]').click();
    await dialog.locator('[data-destination-input]').fill('/data/new');
    await dialog.getByRole('button', { name: 'Move file' }).click();
    await expect(page.getByText('File moved.')).toBeVisible();
    expect((await calls(page, 'move_download_file')).map((c) => c.args)).toEqual([{ id: id(5), new_destination: '/data/new' }]);
    await page.keyboard.press('Escape');
    dialog = await open(page, 2);
    await dialog.locator('[data-edit-destination]').click();
    await dialog.getByRole('button', { name: 'Save' }).click();
    await expect(dialog.locator('[data-destination]')).toBeVisible();
    expect(await calls(page, 'update_download')).toEqual([]);
    await dialog.locator('[data-edit-destination]').click();
    await dialog.locator('[data-destination-input]').fill('/data/other');
    await dialog.getByRole('button', { name: 'Save' }).click();
    await expect(page.getByText('Destination updated.')).toBeVisible();
    expect((await calls(page, 'update_download')).map((c) => c.args)).toEqual([{ id: id(2), updates: { destination: '/data/other' } }]);
    await page.keyboard.press('Escape');
    dialog = await open(page, 1);
    await expect(dialog.locator('[data-live-stats]')).toBeVisible();
    await expect(dialog.locator('[data-edit-destination]')).toHaveCount(0);
  });

  test('destination: a relative folder is refused before the file is moved; "~/" is the home folder', async ({ page }) => {
    await openPane(page);
    const dialog = await open(page, 5);
    await dialog.locator('[data-edit-destination]').click();
    const move = dialog.getByRole('button', { name: 'Move file' });
    for (const folder of ['moved', './moved', '']) {
      await dialog.locator('[data-destination-input]').fill(folder);
      await expect(dialog.locator('[data-folder-fault]')).toHaveText('Enter a full folder path, starting with \u2066/\u2069 or with \u2066~/\u2069 for your home folder');
      await expect(move).toBeDisabled();
    }
    expect(await calls(page, 'move_download_file')).toEqual([]);
    await dialog.locator('[data-destination-input]').fill('~/moved');
    await expect(dialog.locator('[data-folder-fault]')).toHaveCount(0);
    await move.click();
    await expect(page.getByText('File moved.')).toBeVisible();
    expect((await calls(page, 'move_download_file')).map((c) => c.args)).toEqual([{ id: id(5), new_destination: '/home/tester/moved' }]);
    await expect(dialog.locator('[data-destination]')).toHaveText('/home/tester/moved');
  });
});

// A long address in the details dialog ends its lines after a "/", "?" or
// "&", where it reads as parts of an address: cut anywhere, a line ended
// inside a word of the file name.
test.describe('details dialog address', () => {
  const LONG =
    'https://downloads.mirror-example.org/pub/releases/2026/12/velmora-sample-archive-with-a-rather-long-name.tar.gz' +
    '?token=abcdef0123456789abcdef&expires=1798761600&signature=Zm9vYmFyYmF6cXV4';

  /** The character at the end of each line but the last. */
  const lineEnds = (page: Page) =>
    page.locator('[data-details-address]').evaluate((box) => {
      const ends: string[] = [];
      let last: { top: number; character: string } | null = null;
      const walker = document.createTreeWalker(box, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const text = node.textContent ?? '';
        for (let at = 0; at < text.length; at += 1) {
          const range = document.createRange();
          range.setStart(node, at);
          range.setEnd(node, at + 1);
          const { top } = range.getBoundingClientRect();
          if (last && top > last.top + 1) ends.push(last.character);
          last = { top, character: text[at] };
        }
      }
      return ends;
    });

  for (const [lang, theme] of [['en', 'light'], ['fr', 'dark'], ['ar', 'light']] as Array<[Lang, Theme]>) {
    test(`in ${lang}`, async ({ browser }) => {
      const page = await openInMatrix(browser, { lang, theme });
      try {
        await seedStorage(page, paneStorage(FIXTURE.map((d) => (d.id === id(5) ? { ...d, url: LONG } : d))));
        await page.goto('/');
        await rowMenuAction(page, 5, 'details');
        await expect(page.locator('[data-details-address]')).toBeVisible();
        const ends = await lineEnds(page);
        expect(ends.length).toBeGreaterThan(0);
        expect(ends.filter((c) => !'/?&'.includes(c))).toEqual([]);
        await shoot(page, 'details-long-address', { fullPage: false });
      } finally {
        await page.context().close();
      }
    });
  }
});

test('ten thousand downloads: few rows in the page, Ctrl+A selects all, End and Home keep the focus visible', async ({ page }) => {
  await openPane(page, { downloads: manyDownloads(10000) });
  expect(await page.locator('[data-download-item]').count()).toBeLessThan(40);
  await list(page).focus();
  await page.keyboard.press('End');
  await expect(focusedName(page)).toHaveText('file-09999.bin');
  await expect(page.locator('[data-focused]')).toBeInViewport();
  await page.keyboard.press('Home');
  await expect(focusedName(page)).toHaveText('file-00000.bin');
  await expect(page.locator('[data-focused]')).toBeInViewport();
  await page.keyboard.press('Control+a');
  await expect(selectedCount(page)).toHaveText('10000 selected');
  expect(await page.locator('[data-download-item]').count()).toBeLessThan(40);
  // The focused row, scrolled out of the rendered window, is still the one Delete asks about.
  await page.keyboard.press('Escape');
  await page.keyboard.press('Home');
  await list(page).evaluate((el) => (el.scrollTop = el.scrollHeight));
  await expect(page.locator('[data-focused]')).toHaveCount(0);
  await list(page).focus();
  await page.keyboard.press('Delete');
  await expect(page.getByRole('alertdialog')).toContainText('file-00000.bin');
});
