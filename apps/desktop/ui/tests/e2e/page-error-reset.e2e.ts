import { expect, test, type Page } from '../support/test';
import { MATRIX, openInMatrix, shoot } from '../support/e2e';
import { callsNamed, record } from '../support/pageData';

// A stored category whose name is not text stops the page at its first
// render. "Reset page data" then asks first and clears only the page's own
// storage: the engine's downloads are kept and the reloaded page lists them.

const BROKEN_CATEGORY = '9b2f4c1e-0d3a-4e5f-8a6b-7c8d9e0f1a2b';
const ENGINE = [record('kept-a', 'paused', { downloaded: 400 }), record('kept-b', 'completed', { downloaded: 1000 })];

const TEXTS = {
  en: { reset: 'Reset page data', kept: 'Your downloads, their files and your queues are kept' },
  fr: { reset: 'Réinitialiser les données de la page', kept: 'Vos téléchargements, leurs fichiers et vos files d’attente sont conservés' },
  ar: { reset: 'إعادة تعيين بيانات الصفحة', kept: 'تبقى تنزيلاتك وملفاتها وقوائم الانتظار كما هي' },
};
const FILE = { en: 'File', fr: 'Fichier', ar: 'ملف' };
const QUIT = { en: 'Quit', fr: 'Quitter', ar: 'إنهاء' };
const CONFIRM = { en: 'Reset page data', fr: 'Réinitialiser', ar: 'إعادة التعيين' };

/** The broken entry, written once: the reload after the reset must not find it again. */
async function breakStoredCategoriesOnce(page: Page): Promise<void> {
  await page.addInitScript((id) => {
    if (sessionStorage.getItem('broken-once')) return;
    sessionStorage.setItem('broken-once', '1');
    const category = { id, name: { broken: true }, icon: 'folder', color: '#000000', extensions: [] };
    localStorage.setItem('velmora-categories', JSON.stringify({ state: { categories: [[id, category]], selectedCategoryId: null }, version: 0 }));
  }, BROKEN_CATEGORY);
}

for (const combo of MATRIX) {
  test(`Reset page data after a page error asks first, keeps the engine downloads and lists them again (${combo.lang}, ${combo.theme})`, async ({
    browser,
  }) => {
    const { lang } = combo;
    const page = await openInMatrix(browser, combo, { answers: { get_downloads: { value: ENGINE } } });
    try {
      await breakStoredCategoriesOnce(page);
      await page.goto('/');
      const alert = page.getByRole('alert');
      await expect(alert).toBeVisible();
      // The window keeps its menu bar: File with Quit, in the page's language.
      await expect.poll(async () => (await callsNamed(page, 'menu:set_tree')).length).toBeGreaterThan(0);
      const [{ args }] = await callsNamed(page, 'menu:set_tree');
      const bar = (args.tree as { items: { id: string; text: string; items: { item?: string; text?: string }[] }[] }).items;
      expect(bar[0]).toMatchObject({ id: 'file', text: FILE[lang], items: [{ item: 'Quit', text: QUIT[lang] }] });
      await alert.getByRole('button', { name: TEXTS[lang].reset }).click();
      const dialog = page.getByRole('alertdialog');
      await expect(dialog).toContainText(TEXTS[lang].kept);
      await expect(dialog.getByRole('heading')).toHaveText(TEXTS[lang].reset);
      await shoot(page, 'page-error-reset-confirm');
      await dialog.getByRole('button', { name: CONFIRM[lang], exact: true }).click();
      for (const { id } of ENGINE) await expect(page.locator(`[data-download-id="${id}"]`)).toBeVisible();
      expect(await callsNamed(page, 'clear_all_downloads')).toEqual([]);
      expect(await page.evaluate(() => localStorage.getItem('velmora:lang'))).toBe(lang);
    } finally {
      await page.context().close();
    }
  });
}
