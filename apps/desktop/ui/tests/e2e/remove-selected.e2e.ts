import { expect, test } from '../support/test';
import { addDownloads, downloadRecord, expectToasts, openProbedPage, pageState } from '../support/probe';

const RECORDS = [
  downloadRecord('done', { status: 'completed' }),
  downloadRecord('running', { status: 'downloading' }),
  downloadRecord('refused', { status: 'completed' }),
  downloadRecord('unselected', { status: 'completed' }),
];
const SELECTED = ['done', 'running', 'refused'];

const rows = [
  {
    name: 'deleting files removes only the completed ones from disk and counts what the engine did',
    shell: true,
    deleteFiles: true,
    commands: [
      { id: 'done', delete_file: true },
      { id: 'running', delete_file: false },
      { id: 'refused', delete_file: true },
    ],
    toast: 'Removed 2 download(s) and deleted 1 file(s)',
  },
  {
    name: 'keeping files removes the records only',
    shell: true,
    deleteFiles: false,
    commands: SELECTED.map((id) => ({ id, delete_file: false })),
    toast: 'Removed 2 download(s)',
  },
  {
    name: 'outside the shell every known record counts as removed',
    shell: false,
    deleteFiles: false,
    commands: [],
    toast: 'Removed 3 download(s)',
  },
];

test.describe('remove selected', () => {
  for (const row of rows) {
    test(row.name, async ({ page }) => {
      const logged: string[] = [];
      page.on('console', (message) => {
        if (message.type() === 'error') logged.push(message.text());
      });
      await openProbedPage(
        page,
        row.shell
          ? {
              answers: {
                delete_download: {
                  fn: "(a) => { if (a.id === 'refused') throw 'Download not found: refused'; return null; }",
                },
              },
            }
          : null,
      );
      await addDownloads(page, RECORDS);
      // An id the store does not know is passed over.
      await page.evaluate((ids) => window.__velmoraProbe.downloads.getState().setSelected(ids), [...SELECTED, 'unknown']);

      await page.keyboard.press('Delete');
      const dialog = page.locator('[data-remove-dialog="many"]');
      await expect(dialog).toContainText('Remove 3 download(s)');
      if (row.deleteFiles) await dialog.locator('[data-delete-file-panel]').click();
      await dialog.locator('[data-confirm]').click();

      await expectToasts(page, [row.toast]);
      const state = await pageState(page);
      expect(state.bulkDelete).toBe(false);
      expect(state.selected).toEqual([]);
      expect(await page.evaluate(() => [...window.__velmoraProbe.downloads.getState().downloads.keys()])).toEqual([
        'unselected',
      ]);
      const commands = await page.evaluate(() =>
        (window.__velmoraCalls ?? []).filter((c) => c.name === 'delete_download').map((c) => c.args),
      );
      expect(commands).toEqual(row.commands);
      if (row.shell) expect(logged).toContain('[Downloads] Failed to remove refused: Download not found: refused');
    });
  }
});
