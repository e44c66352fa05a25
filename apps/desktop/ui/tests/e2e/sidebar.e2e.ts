import { expect, test, type Page } from '../support/test';
import { MATRIX, noClippedLabels, noRawKeys, openInMatrix, seedStorage, shoot, withShell, settled } from '../support/e2e';
import { FAKE_DOWNLOAD_FOLDER } from '../support/fakeBridge';
import {
  NIGHT_QUEUE,
  NIL,
  WORK_QUEUE,
  busyProfile,
  callsNamed,
  downloadRecord,
  downloadsEntry,
  queueRecord,
  queuesEntry,
  scheduleAnswer,
} from './sidebarFixtures';

const sidebar = (page: Page) => page.locator('aside[data-sidebar]');
const queueRow = (page: Page, id: string) => page.locator(`[data-queue-row="${id}"]`);
const toast = (page: Page, text: string) => page.locator('[data-sonner-toast]').filter({ hasText: text });
const started = async (page: Page) => {
  await expect.poll(async () => (await callsNamed(page, 'get_credentials')).length > 0).toBe(true);
};

async function openRowMenu(page: Page, row: ReturnType<typeof queueRow>, label: string) {
  await row.hover();
  await row.getByRole('button', { name: label, exact: true }).click();
  return page.getByRole('menu');
}

test.describe('sidebar', () => {
  test('a fresh profile: the rows, no active section, and the footer at 0 B/s', async ({ page }) => {
    await withShell(page);
    await page.goto('/');
    const column = sidebar(page);
    await expect(column).toHaveCSS('width', '224px');
    for (const text of ['All downloads', 'Add queue', 'All categories', 'Add category'])
      await expect(column.getByText(text, { exact: true })).toBeVisible();
    await expect(column.locator('[data-section="categories"] > button')).toHaveText(/^Categories\s*6$/);
    await expect(column.getByText('Active', { exact: true })).toHaveCount(0);
    await expect(column.locator('[data-section="network"]')).toHaveText(/^Network\s*0 B\/s$/);
    await expect(column.locator('[data-section="network"]')).toHaveAttribute('title', 'Network: 0 B/s');
  });

  test('collapsed and widened again, the Queues section keeps its height while the column grows', async ({ page }) => {
    await withShell(page);
    await page.goto('/');
    const queues = sidebar(page).locator('[data-section="queues"]');
    await expect(sidebar(page)).toHaveCSS('width', '224px');
    const before = (await queues.boundingBox())!.height;
    await page.getByRole('button', { name: 'Collapse sidebar' }).click();
    await expect(sidebar(page)).toHaveCSS('width', '64px');
    // Every frame of the growth: a label wrapped word by word in the narrow
    // column made its row, and the section, taller.
    const tallest = await page.evaluate(async () => {
      const section = document.querySelector('aside [data-section="queues"]')!;
      (document.querySelector('button[aria-pressed]') as HTMLButtonElement).click();
      let most = 0;
      const until = performance.now() + 500;
      while (performance.now() < until) {
        await new Promise((frame) => requestAnimationFrame(frame));
        most = Math.max(most, section.getBoundingClientRect().height);
      }
      return most;
    });
    await expect(sidebar(page)).toHaveCSS('width', '224px');
    expect(tallest).toBeLessThanOrEqual(before + 1);
    expect((await queues.boundingBox())!.height).toBeCloseTo(before, 0);
  });

  test("the Default queue's menu has no delete item", async ({ page }) => {
    await withShell(page);
    await page.goto('/');
    const menu = await openRowMenu(page, queueRow(page, NIL), 'Default');
    await expect(menu.getByRole('menuitem')).toHaveText(['Start all', 'Pause all', 'Edit queue', 'Change color']);
  });

  for (const way of ['right click', 'menu button'] as const) {
    test(`Edit queue from the ${way}: the menu leaving late takes neither the focus nor the time picker`, async ({ page }) => {
      const schedule = { enabled: true, start_time: '09:00:00', stop_time: null, days: ['mon'] };
      await seedStorage(page, { 'velmora-queues': queuesEntry([queueRecord(WORK_QUEUE, 'Work', { schedule })]) });
      await page.goto('/');
      // A long fade-out, as on a busy machine: the picker opens before the menu has left.
      await page.addStyleTag({ content: '[role="menu"][data-state="closed"] { animation-duration: 3s !important; }' });
      const row = queueRow(page, WORK_QUEUE);
      if (way === 'right click') await row.click({ button: 'right' });
      else await openRowMenu(page, row, 'Work');
      await page.getByRole('menuitem', { name: 'Edit queue' }).click();
      const editor = page.locator('[data-dialog="queue-editor"]');
      await editor.locator('[data-time-picker]').first().click();
      const hours = page.getByRole('textbox', { name: 'Hours', exact: true });
      await expect(hours).toBeFocused();
      await expect(page.locator('[role="menu"]')).toHaveCount(0);
      // The menu hands the focus back a task after it has gone.
      await page.evaluate(() => new Promise((done) => setTimeout(done, 50)));
      await expect(hours).toBeFocused();
      await page.keyboard.type('7');
      await expect(hours).toHaveValue('07');
    });
  }

  test('menu items of an unselected queue leave the selection; Start all outside the shell fails with a toast', async ({ page }) => {
    await seedStorage(page, { 'velmora-queues': queuesEntry([queueRecord(WORK_QUEUE, 'Work'), queueRecord(NIGHT_QUEUE, 'Night')], NIGHT_QUEUE) });
    await page.goto('/');
    const menu = await openRowMenu(page, queueRow(page, WORK_QUEUE), 'Work');
    await menu.getByRole('menuitem', { name: 'Start all' }).click();
    await expect(toast(page, 'Could not start the queue')).toBeVisible();
    await expect(queueRow(page, NIGHT_QUEUE)).toHaveAttribute('aria-current', 'page');
    await expect(queueRow(page, WORK_QUEUE)).not.toHaveAttribute('aria-current', 'page');
  });

  test('Pause all in the shell stops the queue with its toast', async ({ page }) => {
    await withShell(page);
    await seedStorage(page, { 'velmora-queues': queuesEntry([queueRecord(WORK_QUEUE, 'Work')]) });
    await page.goto('/');
    await queueRow(page, WORK_QUEUE).click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Pause all' }).click();
    await expect(toast(page, 'Stopped queue "\u2068Work\u2069"')).toBeVisible();
    expect((await callsNamed(page, 'stop_queue')).map((c) => c.args)).toEqual([{ id: WORK_QUEUE }]);
  });

  test('deleting the selected queue returns the pane to all downloads', async ({ page }) => {
    await withShell(page);
    await seedStorage(page, { 'velmora-queues': queuesEntry([queueRecord(WORK_QUEUE, 'Work')], WORK_QUEUE) });
    await page.goto('/');
    await queueRow(page, WORK_QUEUE).click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Delete queue' }).click();
    await expect(queueRow(page, WORK_QUEUE)).toHaveCount(0);
    await expect(sidebar(page).getByRole('button', { name: 'All downloads' })).toHaveAttribute('aria-current', 'page');
    expect((await callsNamed(page, 'delete_queue')).map((c) => c.args)).toEqual([{ id: WORK_QUEUE }]);
  });

  test('keyboard: rows take Enter and Space; the menu button is next in Tab order and shows on focus', async ({ page }) => {
    await seedStorage(page, { 'velmora-queues': queuesEntry([queueRecord(WORK_QUEUE, 'Work')]) });
    await page.goto('/');
    await queueRow(page, WORK_QUEUE).focus();
    await page.keyboard.press('Enter');
    await expect(queueRow(page, WORK_QUEUE)).toHaveAttribute('aria-current', 'page');
    const all = sidebar(page).getByRole('button', { name: 'All downloads' });
    await all.focus();
    await page.keyboard.press(' ');
    await expect(all).toHaveAttribute('aria-current', 'page');
    await queueRow(page, WORK_QUEUE).focus();
    await page.keyboard.press('Tab');
    const menuButton = queueRow(page, WORK_QUEUE).getByRole('button', { name: 'Work', exact: true });
    await expect(menuButton).toBeFocused();
    await expect(menuButton).toHaveCSS('opacity', '1');
  });
});

test.describe('active section', () => {
  const profile = () => ({
    'velmora-downloads': downloadsEntry([downloadRecord('big-file', { status: 'downloading', speed: 2048 }), downloadRecord('other', { status: 'downloading', speed: 1024 })]),
  });

  test('a failed pause puts the entry back to running; cancel removes its entry at once', async ({ page }) => {
    await withShell(page, { answers: { pause_download: { error: 'Download not found: big-file' }, cancel_download: { delay: 60_000 } } });
    await seedStorage(page, profile());
    await page.goto('/');
    const entry = page.locator('[data-active-download="big-file"]');
    await expect(page.locator('[data-section="network"]')).toContainText('3 KB/s');
    await entry.hover();
    await entry.getByRole('button', { name: 'Pause' }).click();
    await expect(toast(page, 'Could not pause the download')).toBeVisible();
    await expect(entry.getByRole('button', { name: 'Pause' })).toBeVisible();
    await expect(entry).not.toContainText('Paused');
    const other = page.locator('[data-active-download="other"]');
    await other.hover();
    await other.getByRole('button', { name: 'Cancel' }).click();
    await expect(other).toHaveCount(0);
  });

  test('an entry out of view is not drawn and shows the newest figures once scrolled to', async ({ page }) => {
    const running = Array.from({ length: 40 }, (_, i) => downloadRecord(`run-${String(i).padStart(2, '0')}`, { status: 'downloading', speed: 1024 }));
    await withShell(page, { answers: { get_downloads: { value: running } } });
    await seedStorage(page, { 'velmora-downloads': downloadsEntry(running) });
    await page.goto('/');
    const last = page.locator('[data-active-download="run-39"]');
    await expect(page.locator('[data-section="network"]')).toContainText('40 KB/s');
    await expect(page.locator('[data-active-download="run-00"]')).toBeVisible();
    await expect(last).toHaveCount(0);
    await page.evaluate(() => {
      const fake = (window as unknown as { __velmoraFake: { emit: (e: string, p: unknown) => void } }).__velmoraFake;
      fake.emit('download-progress', { type: 'DownloadProgress', payload: { id: 'run-39', downloaded: 900, total: 1000, speed: 5120, eta: 1 } });
    });
    await expect(page.locator('[data-section="network"]')).toContainText('44 KB/s');
    // The sidebar's middle part scrolled to its end, as a wheel would.
    await page.locator('[data-section="active"]').evaluate((section) => {
      let scroller = section.parentElement;
      while (scroller && getComputedStyle(scroller).overflowY !== 'auto') scroller = scroller.parentElement;
      scroller!.scrollTop = scroller!.scrollHeight;
    });
    await expect(last).toBeInViewport();
    await expect(last).toContainText('90%');
    await expect(last).toContainText('5 KB/s');
    // Ten items and a few more are drawn, not forty.
    expect(await page.locator('[data-active-download]').count()).toBeLessThan(20);
  });
});

async function openNewQueueEditor(page: Page) {
  await sidebar(page).getByRole('button', { name: 'Add queue' }).click();
  const dialog = page.locator('[data-dialog="queue-editor"]');
  await expect(dialog).toBeVisible();
  return dialog;
}

test.describe('queue editor', () => {
  test('its fields: colours, emoji, concurrency, days and actions; a blank name cannot be saved', async ({ page }) => {
    await page.goto('/');
    const dialog = await openNewQueueEditor(page);
    await expect(dialog.getByRole('button', { name: 'Create queue' })).toBeDisabled();
    await dialog.getByLabel('Name').fill('   ');
    await expect(dialog.getByRole('button', { name: 'Create queue' })).toBeDisabled();
    await expect(dialog.getByText('Downloads at the same time: 4')).toBeVisible();
    await dialog.locator('[data-color-button]').click();
    await expect(page.locator('[data-color-grid] button')).toHaveCount(15);
    await page.keyboard.press('Escape');
    await dialog.locator('[data-icon-button]').click();
    const emoji = page.locator('[data-emoji-grid] button');
    await expect(emoji).toHaveCount(21);
    await expect(emoji.first()).toHaveText('✕');
    await page.keyboard.press('Escape');
    await dialog.getByRole('switch').click();
    await expect(dialog.locator('[data-days] button')).toHaveText(['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun']);
    await dialog.getByRole('combobox', { name: 'When the queue finishes' }).click();
    await expect(page.getByRole('option')).toHaveText(['Do nothing', 'Notify', 'Sleep', 'Shut down', 'Hibernate', 'Run command']);
  });

  test('create with a run command sends the page form of the action', async ({ page }) => {
    await withShell(page);
    await page.goto('/');
    await started(page);
    const dialog = await openNewQueueEditor(page);
    await dialog.getByLabel('Name').fill(' Nightly ');
    await dialog.getByRole('combobox', { name: 'When the queue finishes' }).click();
    await page.getByRole('option', { name: 'Run command' }).click();
    await dialog.getByRole('textbox', { name: 'Run command' }).fill('echo done');
    await dialog.getByRole('button', { name: 'Create queue' }).click();
    await expect(dialog).toHaveCount(0);
    const [create] = await callsNamed(page, 'create_queue');
    expect(create.args).toMatchObject({ name: ' Nightly ', options: { post_action: { run_command: 'echo done' }, max_concurrent: 4, speed_limit: null, schedule: null, icon: null } });
    await expect(sidebar(page).locator('[data-queue-row]').filter({ hasText: 'Nightly' })).toBeVisible();
  });

  test('a refused create shows the error, keeps the dialog and adds no queue', async ({ page }) => {
    await withShell(page, { answers: { create_queue: { error: 'invalid args `options` for command `create_queue`' } } });
    await page.goto('/');
    await started(page);
    const dialog = await openNewQueueEditor(page);
    await dialog.getByLabel('Name').fill('Nightly');
    await dialog.getByRole('button', { name: 'Create queue' }).click();
    await expect(dialog.locator('[data-dialog-notice]')).toHaveText('Could not save the queue');
    await expect(dialog).toBeVisible();
    await expect(dialog.getByLabel('Name')).toHaveValue('Nightly');
    await expect(sidebar(page).getByText('Nightly')).toHaveCount(0);
  });

  test('keyboard: picker inputs take the arrows, Tab skips the step buttons, Escape discards the form', async ({ page }) => {
    await page.goto('/');
    const dialog = await openNewQueueEditor(page);
    await dialog.getByLabel('Name').fill('Draft');
    await dialog.getByRole('switch').click();
    await dialog.getByRole('button', { name: 'Start time' }).click();
    const hours = page.getByRole('textbox', { name: 'Hours' });
    await hours.fill('7');
    await hours.press('ArrowUp');
    await expect(hours).toHaveValue('08');
    await hours.press('ArrowDown');
    await hours.press('ArrowDown');
    await expect(hours).toHaveValue('06');
    await hours.press('Tab');
    await expect(page.getByRole('textbox', { name: 'Minutes' })).toBeFocused();
    await page.getByRole('textbox', { name: 'Minutes' }).fill('75');
    await expect(page.getByRole('textbox', { name: 'Minutes' })).toHaveValue('59');
    await page.getByRole('button', { name: 'Set Time' }).click();
    await expect(dialog.getByRole('button', { name: 'Start time' })).toHaveText(/6:59 (AM|PM)/);
    await expect(page.locator('[data-radix-popper-content-wrapper]')).toHaveCount(0);
    await page.keyboard.press('Escape');
    await expect(dialog).toBeHidden();
    const again = await openNewQueueEditor(page);
    await expect(again.getByLabel('Name')).toHaveValue('');
  });
});

test.describe('queue manager', () => {
  test('narrow list with the Default badge and schedule lines on the clock the editor shows', async ({ page }) => {
    await seedStorage(page, busyProfile());
    await page.goto('/');
    await page.locator('body').click();
    await page.keyboard.press('Control+j');
    const dialog = page.locator('[data-dialog="queue-manager"]');
    await expect(dialog.getByText('Manage queues')).toBeVisible();
    expect((await dialog.boundingBox())!.width).toBeLessThanOrEqual(320);
    await expect(dialog.locator(`[data-queue-entry="${NIL}"]`)).toContainText('Default');
    await expect(dialog.locator(`[data-queue-entry="${WORK_QUEUE}"] [data-schedule-line]`)).toHaveText('9:00 AM');
    await expect(dialog.locator(`[data-queue-entry="${NIGHT_QUEUE}"] [data-schedule-line]`)).toHaveText('11:00 PM - 6:00 AM');
    await dialog.locator(`[data-queue-entry="${WORK_QUEUE}"]`).click();
    const editor = page.locator('[data-dialog="queue-editor"]');
    await expect(editor.getByLabel('Name')).toHaveValue('Work');
  });
});

const categoryRow = (page: Page, id: string) => page.locator(`[data-category-row="${id}"]`);
const MUSIC = '00000000-0000-0000-0000-000000000001';

test.describe('categories', () => {
  test('Open folder outside the shell shows the desktop-only toast', async ({ page }) => {
    await page.goto('/');
    await categoryRow(page, MUSIC).click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Open folder' }).click();
    await expect(toast(page, 'Open folder is available only in the desktop app')).toBeVisible();
  });

  test("Open folder in the shell opens the category's folder under the expanded default folder", async ({ page }) => {
    await withShell(page, { settings: { default_download_path: '~/Downloads/Velmora Downloader' } });
    await page.goto('/');
    await expect.poll(async () => (await callsNamed(page, 'update_settings')).length > 0).toBe(true);
    await categoryRow(page, MUSIC).hover();
    await categoryRow(page, MUSIC).getByRole('button', { name: 'Music', exact: true }).click();
    await page.getByRole('menuitem', { name: 'Open folder' }).click();
    await expect.poll(async () => (await callsNamed(page, 'open_folder')).map((c) => c.args)).toEqual([{ path: `${FAKE_DOWNLOAD_FOLDER}/Music` }]);
  });

  test('the editor: 48 icons in 8 columns; a stored icon outside the palette opens as its palette key and is saved so', async ({ page }) => {
    const odd = { id: '66666666-6666-4666-8666-666666666666', name: 'Clips', icon: 'old-video-icon', color: '#dc2626', extensions: ['mp4'] };
    await seedStorage(page, { 'velmora-categories': JSON.stringify({ state: { categories: [[odd.id, odd]], selectedCategoryId: null }, version: 0 }) });
    await page.goto('/');
    await categoryRow(page, odd.id).click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Edit category' }).click();
    const dialog = page.locator('[data-dialog="category-editor"]');
    const icons = dialog.getByRole('radio');
    await expect(icons).toHaveCount(48);
    const columns = await dialog.locator('[data-icon-grid]').evaluate((el) => getComputedStyle(el).gridTemplateColumns.split(' ').length);
    expect(columns).toBe(8);
    await expect(dialog.locator('[data-icon="film"]')).toHaveAttribute('aria-checked', 'true');
    await dialog.getByRole('button', { name: 'Save' }).click();
    await expect(dialog).toHaveCount(0);
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('velmora-categories') ?? 'null'));
    expect(stored.state.categories[0][1]).toMatchObject({ icon: 'film', extensions: ['mp4'], name: 'Clips' });
  });

  test('a built-in category opens under its name in the page\'s language and, saved as it is, keeps its stored name', async ({ browser }) => {
    const page = await openInMatrix(browser, { lang: 'fr', theme: 'light' });
    try {
      await page.goto('/');
      await categoryRow(page, MUSIC).click({ button: 'right' });
      await page.getByRole('menuitem', { name: 'Modifier la catégorie' }).click();
      const dialog = page.locator('[data-dialog="category-editor"]');
      await expect(dialog.getByLabel('Nom')).toHaveValue('Musique');
      await dialog.getByRole('button', { name: 'Enregistrer' }).click();
      await expect(dialog).toHaveCount(0);
      const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('velmora-categories') ?? 'null'));
      const music = stored.state.categories.find(([id]: [string]) => id === '00000000-0000-0000-0000-000000000001')[1];
      // Stored in English, it goes on following the language.
      expect(music.name).toBe('Music');
      await expect(categoryRow(page, MUSIC)).toContainText('Musique');
    } finally {
      await page.context().close();
    }
  });
});

async function nativeDrag(page: Page, type: 'dragenter' | 'dragleave' | 'dragover' | 'drop', data: Record<string, string>) {
  await page.evaluate(
    ([eventType, entries]) => {
      const transfer = new DataTransfer();
      for (const [format, value] of Object.entries(entries)) transfer.setData(format, value);
      window.dispatchEvent(new DragEvent(eventType, { dataTransfer: transfer, bubbles: true, cancelable: true }));
    },
    [type, data] as const,
  );
}

test.describe('drop overlay', () => {
  const link = { 'text/uri-list': 'https://files.example/a.zip' };

  test('shows on enter; hides on leave and on Escape', async ({ page }) => {
    await page.goto('/');
    const overlay = page.locator('[data-drop-overlay]');
    await nativeDrag(page, 'dragenter', link);
    await expect(overlay).toHaveAttribute('data-drop-overlay', 'shown');
    await expect(page.getByText('Drop to download')).toBeVisible();
    await nativeDrag(page, 'dragleave', link);
    await expect(overlay).toHaveAttribute('data-drop-overlay', 'hidden');
    await nativeDrag(page, 'dragenter', link);
    await expect(overlay).toHaveAttribute('data-drop-overlay', 'shown');
    await page.keyboard.press('Escape');
    await expect(overlay).toHaveAttribute('data-drop-overlay', 'hidden');
  });

  test('a dropped local file gives "No URLs found"', async ({ page }) => {
    await page.goto('/');
    await nativeDrag(page, 'dragenter', { 'text/uri-list': 'file:///home/tester/a.iso' });
    await nativeDrag(page, 'drop', { 'text/uri-list': 'file:///home/tester/a.iso' });
    await expect(toast(page, 'No URLs found')).toBeVisible();
    await expect(page.locator('[data-drop-overlay]')).toHaveAttribute('data-drop-overlay', 'hidden');
  });
});

test.describe('right to left', () => {
  test('the sidebar stands at the right edge, bordered on its left; chevrons turn; figures in Arabic letters', async ({ page }) => {
    await withShell(page, { ...scheduleAnswer, settings: { language: 'ar' } });
    await seedStorage(page, { ...busyProfile(), 'velmora:lang': 'ar' });
    await page.goto('/');
    const column = sidebar(page);
    await expect(column).toHaveCSS('border-left-width', '1px');
    await expect(column).toHaveCSS('border-right-width', '0px');
    const box = (await column.boundingBox())!;
    expect(box.x + box.width).toBe(page.viewportSize()!.width);
    // An Arabic figure reads right to left, in its own isolate.
    await expect(page.locator('[data-section="network"] [dir="ltr"]')).toHaveText('\u20671.5 م.ب/ث\u2069');
    const row = queueRow(page, WORK_QUEUE);
    const chip = (await row.getByText('1ي 3س').boundingBox())!;
    const label = (await row.getByText('Work', { exact: true }).boundingBox())!;
    expect(chip.x).toBeLessThan(label.x);
    const header = column.locator('[data-section="categories"] > button');
    await header.click();
    await expect(header.locator('svg')).toHaveCSS('rotate', '180deg');
  });
});

for (const combo of MATRIX) {
  test(`screenshots in ${combo.lang}, ${combo.theme}: sidebar, queue editor, time picker, manager, category editor, drop overlay`, async ({ browser }) => {
    const page = await openInMatrix(browser, combo, scheduleAnswer);
    try {
      await seedStorage(page, busyProfile());
      await page.goto('/');
      const column = sidebar(page);
      await expect(column.locator('[data-active-download]')).toHaveCount(2);
      await expect(column.getByText({ en: '1d 3h', fr: '1 j 3 h', ar: '1ي 3س' }[combo.lang])).toBeVisible();
      await noRawKeys(page);
      await noClippedLabels(page);
      await shoot(page, 'sidebar-wide');

      await column.locator('[data-section="queues"]').getByRole('button').filter({ has: page.locator('svg') }).last().click();
      const editor = page.locator('[data-dialog="queue-editor"]');
      await expect(editor).toBeVisible();
      await editor.getByRole('switch').click();
      await expect(editor.locator('[data-days]')).toBeVisible();
      await settled(page);
      await noRawKeys(page);
      await noClippedLabels(page);
      await shoot(page, 'queue-editor-schedule');
      await editor.locator('[data-color-button]').click();
      await expect(page.locator('[data-color-grid]')).toBeVisible();
      await settled(page);
      await shoot(page, 'queue-editor-colours');
      // Each picker gone before the next opens, as a person's next click
      // comes: a click during the fade-out only closes the fading one.
      await page.keyboard.press('Escape');
      await expect(page.locator('[data-color-grid]')).toHaveCount(0);
      await editor.locator('[data-icon-button]').click();
      await expect(page.locator('[data-emoji-grid]')).toBeVisible();
      await settled(page);
      await shoot(page, 'queue-editor-emoji');
      await page.keyboard.press('Escape');
      await expect(page.locator('[data-emoji-grid]')).toHaveCount(0);
      await editor.locator('[data-time-picker]').first().click();
      await expect(page.locator('[data-time-set]')).toBeVisible();
      await settled(page);
      await noClippedLabels(page);
      await shoot(page, 'time-picker');
      // The presets are a list read in the page's direction: 6 o'clock at its start edge.
      const presets = page.locator('[data-time-presets] button');
      const [six, nine] = [(await presets.nth(0).boundingBox())!, (await presets.nth(1).boundingBox())!];
      expect(combo.lang === 'ar' ? six.x > nine.x : six.x < nine.x).toBe(true);
      // Enter in the minutes sets the time typed, and leaves the editor open.
      const minutes = page.locator('[data-time-columns] input').nth(1);
      await minutes.fill('45');
      await minutes.press('Enter');
      await expect(page.locator('[data-radix-popper-content-wrapper]')).toHaveCount(0);
      await expect(editor.locator('[data-time-picker]').first()).toContainText(/45|٤٥/);
      await expect(editor).toBeVisible();
      await page.keyboard.press('Escape');
      await expect(editor).toBeHidden();

      await page.locator('body').click({ position: { x: 600, y: 700 } });
      await page.keyboard.press('Control+j');
      const manager = page.locator('[data-dialog="queue-manager"]');
      await expect(manager).toBeVisible();
      await settled(page);
      await noRawKeys(page);
      await noClippedLabels(page);
      await shoot(page, 'queue-manager');
      await page.keyboard.press('Escape');
      await expect(manager).toBeHidden();

      await column.locator('[data-section="categories"]').getByRole('button').last().click();
      const categoryEditor = page.locator('[data-dialog="category-editor"]');
      await expect(categoryEditor).toBeVisible();
      await settled(page);
      await noRawKeys(page);
      await noClippedLabels(page);
      await shoot(page, 'category-editor');
      await page.keyboard.press('Escape');
      await expect(categoryEditor).toBeHidden();

      await nativeDrag(page, 'dragenter', { 'text/uri-list': 'https://files.example/a.zip' });
      await expect(page.locator('[data-drop-overlay="shown"]')).toBeVisible();
      await settled(page);
      await noRawKeys(page);
      await shoot(page, 'drop-overlay');
    } finally {
      await page.context().close();
    }
  });
}

test.describe('with the downloads pane', () => {
  const rows = ['r1', 'r2', 'r3', 'r4', 'r5'];
  const profile = (selected: string[]) => ({
    'velmora-queues': queuesEntry([queueRecord(WORK_QUEUE, 'Work')]),
    'velmora-downloads': downloadsEntry(rows.map((id) => downloadRecord(id)), selected),
  });
  const menuActivated = (page: Page, id: string) =>
    page.evaluate((item) => (window as unknown as { __velmoraFake: { emit: (e: string, p: unknown) => void } }).__velmoraFake.emit('menu-activated', { menu: 'app', id: item }), id);

  test('the app menu toggle narrows the column to 64 px: glyphs only, and right-click still opens a queue menu', async ({ page }) => {
    await withShell(page, scheduleAnswer);
    await seedStorage(page, busyProfile());
    await page.goto('/');
    await started(page);
    const column = sidebar(page);
    await expect(column).toHaveCSS('width', '224px');
    await menuActivated(page, 'toggle-sidebar');
    await expect(column).toHaveCSS('width', '64px');
    for (const text of ['Queues', 'Categories', 'Add queue', 'Active', 'Network', '1d 3h'])
      await expect(column.getByText(text, { exact: true })).toHaveCount(0);
    await expect(queueRow(page, WORK_QUEUE).locator('button')).toHaveCount(0);
    await queueRow(page, WORK_QUEUE).locator('svg').first().click({ button: 'right' });
    await expect(page.getByRole('menuitem', { name: 'Delete queue' })).toBeVisible();
  });

  test('four selected pane rows dragged onto a queue move together', async ({ page }) => {
    await withShell(page);
    await seedStorage(page, profile(['r1', 'r2', 'r3', 'r4']));
    await page.goto('/');
    await started(page);
    const row = page.locator('[data-download-item][data-download-id="r2"]');
    await expect(row).toBeVisible();
    const box = (await row.boundingBox())!;
    await page.mouse.move(box.x + 40, box.y + 20);
    await page.mouse.down();
    await page.mouse.move(box.x + 40, box.y + 60, { steps: 8 });
    await expect(page.locator('[data-drag-pill]')).toHaveText(/4\s*Items/);
    const target = (await page.locator(`[data-drop-target="queue-${WORK_QUEUE}"]`).boundingBox())!;
    await page.mouse.move(target.x + target.width / 2, target.y + target.height / 2, { steps: 12 });
    await page.mouse.up();
    await expect(toast(page, 'Moved 4 download(s) to queue')).toBeVisible();
    await expect
      .poll(async () => (await callsNamed(page, 'update_download')).map((c) => c.args))
      .toEqual(['r1', 'r2', 'r3', 'r4'].map((id) => ({ id, updates: { queue_id: WORK_QUEUE } })));
  });
});
