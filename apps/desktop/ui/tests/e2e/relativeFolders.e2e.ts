import { readFileSync } from 'node:fs';
import path from 'node:path';
import { expect, test, type Locator, type Page } from '../support/test';
import { openInMatrix, settled, shoot, withShell, type Lang } from '../support/e2e';
import { callsNamed } from '../support/pageData';

// A folder that names no one place would put the files wherever the program
// happened to start: every field that takes a folder says so, in the page's
// language, and nothing is saved or sent until it names one.

// eslint-disable-next-line @typescript-eslint/no-explicit-any
const dictionary = (lang: Lang): any => JSON.parse(readFileSync(path.join(import.meta.dirname, `../../src/i18n/locales/${lang}.json`), 'utf8'));
const fault = (lang: Lang): string => dictionary(lang).common.fullFolderPath;

// A folder below a file, as the engine refuses it, and as the page says it.
const BELOW_A_FILE = '/data/report.pdf/dl';
const REFUSED_BELOW_A_FILE = `Invalid operation: Cannot write to the folder ${BELOW_A_FILE}: /data/report.pdf is a file, not a folder`;
const belowAFile = (lang: Lang): string =>
  (dictionary(lang).common.folderIsFile as string)
    .replace('{{folder}}', `\u2066${BELOW_A_FILE}\u2069`)
    .replace('{{part}}', '\u2066/data/report.pdf\u2069');

const PROBE = {
  fn: `(a) => a.urls.map((url) => ({ url, final_url: null, filename: url.split('/').pop(), size: 10, content_type: null, resumable: true, error: null, requires_auth: false }))`,
};

async function started(page: Page) {
  await page.goto('/');
  await expect(page.locator('[data-header-bar]')).toBeVisible();
  await expect.poll(async () => (await callsNamed(page, 'get_credentials')).length > 0).toBe(true);
}

/** The page started and its Settings open; with the saves sent before. */
async function settingsOpened(page: Page): Promise<{ settings: Locator; savesAtStart: number }> {
  await started(page);
  const savesAtStart = (await callsNamed(page, 'update_settings')).length;
  await page.keyboard.press('Control+,');
  const settings = page.getByTestId('settings-dialog');
  await expect(settings).toBeVisible();
  return { settings, savesAtStart };
}

/** Types a folder: the fault shows for a relative one and goes for one under the home folder. */
async function typeFolders(field: Locator, scope: Locator, lang: Lang, allowed: string) {
  for (const relative of ['relative/folder', '.', '~user/x']) {
    await field.fill(relative);
    await expect(scope.locator('[data-folder-fault]')).toHaveText(fault(lang));
  }
  await field.fill(allowed);
  await expect(scope.locator('[data-folder-fault]')).toHaveCount(0);
  await field.fill('relative/folder');
}

for (const lang of ['en', 'fr', 'ar'] as const) {
  test(`Settings and New download refuse a relative folder in the page's language (${lang})`, async ({ browser }) => {
    const page = await openInMatrix(browser, { lang, theme: 'light' }, { answers: { probe_links: PROBE } });
    try {
      const { settings, savesAtStart } = await settingsOpened(page);
      const folder = settings.getByTestId('settings-body').getByRole('textbox').first();
      await typeFolders(folder, settings, lang, '~/Downloads/Mine');
      await shoot(page, 'relative-folder-settings', { fullPage: false });
      await settings.getByTestId('settings-footer').getByRole('button').last().click();
      // Save keeps the dialog open on the faulty folder and sends nothing.
      await expect(settings.locator('[data-folder-fault]')).toBeVisible();
      expect((await callsNamed(page, 'update_settings')).length).toBe(savesAtStart);
      // The same for a folder emptied: there is always one to save into.
      await folder.fill('');
      await expect(settings.locator('[data-folder-fault]')).toHaveText(fault(lang));
      await folder.fill('~/Downloads/Mine');
      await settings.getByTestId('settings-footer').getByRole('button').last().click();
      await expect(settings).toBeHidden();
      // Saved as typed, then as the home folder's once the page has expanded it.
      const savedFolders = async () =>
        (await callsNamed(page, 'update_settings')).slice(savesAtStart).map((c) => (c.args.settings as Record<string, unknown>).default_download_path);
      await expect.poll(async () => [...new Set(await savedFolders())]).toEqual(['~/Downloads/Mine', '/home/tester/Downloads/Mine']);

      await page.keyboard.press('Control+n');
      const dialog = page.locator('[data-dialog="new-download"]');
      await expect(dialog).toBeVisible();
      await dialog.locator('#newDownloadUrl').fill('https://a.example/file.zip');
      await expect(dialog.locator('[data-shown-name]')).toHaveText('file.zip');
      await typeFolders(dialog.locator('#newDownloadDestination'), dialog, lang, '~/Downloads');
      const start = dialog.locator('[data-action="start"]');
      await expect(start).toBeDisabled();
      await shoot(page, 'relative-folder-new-download', { fullPage: false });
      await page.keyboard.press('Enter');
      expect(await callsNamed(page, 'add_download')).toEqual([]);
      await dialog.locator('#newDownloadDestination').fill('/data/dl');
      await expect(start).toBeEnabled();
    } finally {
      await page.context().close();
    }
  });
}

test('batch import and the category editor refuse a relative folder and add nothing', async ({ page }) => {
  await withShell(page, { answers: { probe_links: PROBE } });
  await started(page);
  await page.keyboard.press('Control+Shift+I');
  const batch = page.getByRole('dialog', { name: 'Batch import' });
  await batch.getByLabel('Links').fill('https://a.example/one.zip\nhttps://a.example/two.zip');
  await batch.getByRole('button', { name: 'Review' }).click();
  const destination = batch.locator('#batchDestination');
  await expect(destination).toHaveValue('/home/tester/Downloads/Velmora Downloader');
  await typeFolders(destination, batch, 'en', '~/Downloads');
  const add = batch.getByRole('button', { name: /^Add 2/ });
  await expect(add).toBeDisabled();
  await shoot(page, 'relative-folder-batch-import', { fullPage: false });
  await add.click({ force: true });
  expect(await callsNamed(page, 'add_downloads_batch')).toEqual([]);

  await batch.locator('#batchCategory').click();
  await page.getByRole('option', { name: 'Create new…' }).click();
  const editor = page.getByRole('dialog', { name: 'New category' });
  await editor.locator('#category-name').fill('Books');
  await typeFolders(editor.locator('#category-folder'), editor, 'en', '~/Books');
  await expect(editor.getByRole('button', { name: 'Create category' })).toBeDisabled();
  await shoot(page, 'relative-folder-category-editor', { fullPage: false });
  await editor.locator('#category-name').press('Enter');
  await expect(editor).toBeVisible();
  await editor.locator('#category-folder').fill('/data/books');
  await editor.getByRole('button', { name: 'Create category' }).click();
  await expect(editor).toBeHidden();
  await expect(batch.locator('#batchCategory')).toContainText('Books');

  await destination.fill('/data/dl');
  await batch.getByRole('button', { name: /^Add 2/ }).click();
  await expect.poll(async () => (await callsNamed(page, 'add_downloads_batch')).map((c) => c.args.destination)).toEqual(['/data/dl']);
});

for (const lang of ['en', 'fr', 'ar'] as const) {
  test(`A folder the engine cannot use is refused at add with its cause, spaces at a folder's ends are left out, and "Custom folder" needs one (${lang})`, async ({
    browser,
  }) => {
    const words = dictionary(lang);
    const page = await openInMatrix(
      browser,
      { lang, theme: 'light' },
      { answers: { probe_links: PROBE, add_download: { error: REFUSED_BELOW_A_FILE }, add_downloads_batch: { error: REFUSED_BELOW_A_FILE } } },
    );
    try {
      // "Custom folder" for temporary files without a folder: said under the field, nothing saved.
      const { settings, savesAtStart } = await settingsOpened(page);
      await settings.locator('[role="radio"][data-value="custom"]').click();
      const scratch = settings.getByLabel(words.settings.tempStorage.customFolder);
      await expect(scratch).toHaveValue('');
      await expect(settings.locator('[data-folder-fault]')).toHaveText(fault(lang));
      await scratch.fill('   ');
      await expect(settings.locator('[data-folder-fault]')).toHaveText(fault(lang));
      await shoot(page, 'custom-scratch-folder-empty', { fullPage: false });
      await settings.getByTestId('settings-footer').getByRole('button').last().click();
      await expect(settings.locator('[data-folder-fault]')).toBeVisible();
      expect((await callsNamed(page, 'update_settings')).length).toBe(savesAtStart);
      await scratch.fill(' /fast/scratch\t');
      await expect(settings.locator('[data-folder-fault]')).toHaveCount(0);
      await settings.getByTestId('settings-footer').getByRole('button').last().click();
      await expect(settings).toBeHidden();
      const saved = (await callsNamed(page, 'update_settings')).slice(savesAtStart).map((c) => (c.args.settings as Record<string, unknown>).temp_storage);
      expect(saved).toContainEqual({ mode: 'custom', custom_path: '/fast/scratch' });

      // New download: the folder goes without its spaces, and the engine's refusal reads with its cause.
      await page.keyboard.press('Control+n');
      const dialog = page.locator('[data-dialog="new-download"]');
      await expect(dialog).toBeVisible();
      await dialog.locator('#newDownloadUrl').fill('https://a.example/file.zip');
      await expect(dialog.locator('[data-shown-name]')).toHaveText('file.zip');
      await dialog.locator('#newDownloadDestination').fill(`  ${BELOW_A_FILE} `);
      await expect(dialog.locator('[data-folder-fault]')).toHaveCount(0);
      await dialog.locator('[data-action="start"]').click();
      await expect.poll(async () => (await callsNamed(page, 'add_download')).map((c) => c.args.destination)).toEqual([BELOW_A_FILE]);
      const toast = page.locator('[data-sonner-toast]', { hasText: words.toasts.addDownloadFailed });
      await expect(toast).toContainText(belowAFile(lang));
      await expect(toast).toHaveAttribute('data-mounted', 'true');
      await settled(page);
      await shoot(page, 'folder-refused-new-download', { fullPage: false });

      // Batch import: the same, said in the dialog, which stays open.
      await page.keyboard.press('Control+Shift+I');
      const batch = page.locator('[data-dialog="batch-import"]');
      await batch.locator('#batchLinks').fill('https://a.example/one.zip\nhttps://a.example/two.zip');
      await batch.getByRole('button', { name: words.batchImport.review }).click();
      await batch.locator('#batchDestination').fill(`${BELOW_A_FILE}  `);
      await batch.getByRole('button', { name: words.batchImport.addN.replace('{{n}}', '2') }).click();
      await expect.poll(async () => (await callsNamed(page, 'add_downloads_batch')).map((c) => c.args.destination)).toEqual([BELOW_A_FILE]);
      await expect(batch.locator('[data-dialog-notice]', { hasText: words.toasts.addDownloadsFailed })).toContainText(belowAFile(lang));
      await expect(batch).toBeVisible();
      await shoot(page, 'folder-refused-batch-import', { fullPage: false });
    } finally {
      await page.context().close();
    }
  });
}
