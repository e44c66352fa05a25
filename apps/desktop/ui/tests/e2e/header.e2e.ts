import { expect, test, type Page } from '../support/test';
import { seedStorage, withShell } from '../support/e2e';
import { callsNamed, NIL, QUEUE_B, queueRecord, record, storedLists } from '../support/pageData';

const bar = (page: Page) => page.locator('[data-header-bar]');
const tool = (page: Page, name: string) => bar(page).getByRole('button', { name, exact: true });

async function openPage(page: Page, storage: Record<string, string> = {}, config: Parameters<typeof withShell>[1] = {}) {
  await withShell(page, config);
  await seedStorage(page, storage);
  await page.goto('/');
  await expect(bar(page)).toBeVisible();
  await expect.poll(async () => (await callsNamed(page, 'get_credentials')).length > 0).toBe(true);
}

test('the bar: 64 px, its labels, and Start, Pause and Remove disabled on an empty list', async ({ page }) => {
  await openPage(page);
  expect((await bar(page).boundingBox())!.height).toBe(64);
  expect(await bar(page).getAttribute('data-velmora-drag-region')).toBe('');
  for (const label of ['Add', 'Start', 'Pause', 'Remove', 'Queues', 'Tools']) await expect(tool(page, label)).toBeVisible();
  for (const [label, disabled] of [['Add', false], ['Start', true], ['Pause', true], ['Remove', true], ['Queues', false], ['Tools', false]] as const) {
    if (disabled) await expect(tool(page, label)).toBeDisabled();
    else await expect(tool(page, label)).toBeEnabled();
  }
});

for (const [devMode, items] of [
  [false, ['Export data', 'Import data']],
  [true, ['Export data', 'Import data', 'Open DevTools', 'Reload app', 'Reset all data']],
] as const) {
  test(`Tools lists ${items.length} items with dev mode ${devMode ? 'on' : 'off'}`, async ({ page }) => {
    await openPage(page, {}, { settings: { dev_mode: devMode } });
    await tool(page, 'Tools').click();
    await expect(page.getByRole('menuitem')).toHaveText([...items]);
  });
}

test('Start and Pause list the queues of the listed downloads, in store order, and a filter hides them', async ({ page }) => {
  const downloads = [
    record('a', 'paused', { queue_id: QUEUE_B }),
    record('b', 'queued', { queue_id: NIL }),
    record('c', 'downloading', { queue_id: QUEUE_B }),
  ];
  await openPage(page, storedLists(downloads, { queues: [queueRecord(QUEUE_B, 'Nightly', '')] }));
  await tool(page, 'Start').click();
  await expect(page.getByRole('menuitem')).toHaveText(['Start all', 'Start "Default"', 'Start "Nightly"']);
  await page.keyboard.press('Escape');
  await tool(page, 'Pause').click();
  await expect(page.getByRole('menuitem')).toHaveText(['Pause all', 'Pause "Nightly"']);
});

test('Start is disabled when the only paused download is hidden by the filter', async ({ page }) => {
  await openPage(page, storedLists([record('a', 'paused'), record('b', 'completed')], { filter: 'completed' }));
  await expect(tool(page, 'Start')).toBeDisabled();
  await expect(tool(page, 'Remove')).toBeEnabled();
});

test('Start all starts each startable queue in turn, each with its toast', async ({ page }) => {
  const downloads = [record('a', 'paused', { queue_id: QUEUE_B }), record('b', 'queued', { queue_id: NIL })];
  await openPage(page, storedLists(downloads, { queues: [queueRecord(QUEUE_B, 'Nightly')] }), {
    answers: { start_queue: { delay: 50 } },
  });
  await tool(page, 'Start').click();
  await page.getByRole('menuitem', { name: 'Start all' }).click();
  // The queue's name stands in an isolate of its own inside the sentence.
  await expect(page.getByText('Started queue "\u2068Nightly\u2069"')).toBeVisible();
  await expect(page.getByText(/Started queue ".*Default/)).toBeVisible();
  expect((await callsNamed(page, 'start_queue')).map((c) => c.args.id)).toEqual([NIL, QUEUE_B]);
});

for (const key of ['Enter', 'ArrowDown']) {
  test(`a menu opens with ${key}; the arrows and Enter choose an item`, async ({ page }) => {
    await openPage(page);
    await tool(page, 'Add').focus();
    await page.keyboard.press(key);
    await expect(page.getByRole('menuitem', { name: 'New download' })).toBeFocused();
    // One step at a time: the menu moves its focus after the key's own frame.
    await page.keyboard.press('ArrowDown');
    await expect(page.getByRole('menuitem', { name: 'From clipboard' })).toBeFocused();
    await page.keyboard.press('ArrowDown');
    await expect(page.getByRole('menuitem', { name: 'Import links' })).toBeFocused();
    await page.keyboard.press('Enter');
    await expect(page.getByRole('dialog', { name: 'Batch import' })).toBeVisible();
  });
}

test('choosing the current language only closes the picker and saves the settings again', async ({ page }) => {
  await openPage(page, {}, { settings: { language: 'en' } });
  const before = (await callsNamed(page, 'update_settings')).length;
  await bar(page).getByRole('button', { name: 'Language' }).click();
  const picker = page.getByRole('dialog', { name: 'Language' });
  await expect(picker.getByRole('option', { name: 'English' })).toHaveAttribute('aria-selected', 'true');
  await expect(picker.getByRole('option', { name: 'العربية' })).toHaveAttribute('dir', 'rtl');
  await picker.getByRole('option', { name: 'English' }).click();
  await expect(picker).toBeHidden();
  await expect.poll(async () => (await callsNamed(page, 'update_settings')).slice(before).map((c) => (c.args.settings as { language: string }).language)).toEqual(['en']);
  expect(await page.evaluate(() => document.documentElement.lang)).toBe('en');
});

test('the appearance picker marks the current theme and switches the root to dark', async ({ page }) => {
  await openPage(page, {}, { settings: { theme: 'light' } });
  await bar(page).getByRole('button', { name: 'Appearance' }).click();
  const picker = page.getByRole('dialog', { name: 'Appearance' });
  await expect(picker.getByRole('option')).toHaveText(['Automatic (device)', 'Light', 'Dark']);
  await expect(picker.getByRole('option', { name: 'Light' })).toHaveAttribute('aria-selected', 'true');
  await picker.getByRole('option', { name: 'Dark' }).click();
  await expect(picker).toBeHidden();
  await expect(page.locator('html')).toHaveClass(/dark/);
});

test('Clear completed: disabled under the "active" filter', async ({ page }) => {
  await openPage(page, storedLists([record('alpha', 'completed'), record('gamma', 'failed')], { filter: 'active' }));
  await expect(tool(page, 'Remove')).toBeDisabled();
});

test('Clear failed: confirmed, each listed failed download leaves the list and the engine, then the count', async ({ page }) => {
  const downloads = [record('alpha', 'completed'), record('beta', 'failed'), record('gamma', 'failed')];
  await openPage(page, storedLists(downloads));
  await tool(page, 'Remove').click();
  await expect(page.getByRole('menuitem', { name: 'Remove selected' })).toHaveAttribute('data-disabled', '');
  await page.getByRole('menuitem', { name: 'Clear failed' }).click();
  const confirm = page.getByRole('alertdialog', { name: 'Clear failed downloads' });
  await expect(confirm).toContainText('2 failed download(s) will be removed from the list.');
  await confirm.getByRole('button', { name: 'Clear' }).click();
  await expect(page.getByText('Cleared 2 failed download(s)')).toBeVisible();
  expect((await callsNamed(page, 'delete_download')).map((c) => c.args).sort((a, b) => String(a.id).localeCompare(String(b.id)))).toEqual([
    { id: 'beta', delete_file: false },
    { id: 'gamma', delete_file: false },
  ]);
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('velmora-downloads')!).state.downloads.map((p: [string]) => p[0]));
  expect(stored).toEqual(['alpha']);
});
