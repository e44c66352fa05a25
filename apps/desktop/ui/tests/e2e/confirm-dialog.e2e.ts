import { expect, test, type Page } from '../support/test';
import { matrixTest, noClippedLabels, noRawKeys, shoot } from '../support/e2e';
import { openProbedPage, probedPageUrl } from '../support/probe';

type Outcome = 'confirm' | 'cancel';
const outcomes = (page: Page) => page.evaluate(() => (window as unknown as { __outcomes: Outcome[] }).__outcomes);

/**
 * Adds a button to the page that opens the dialog, as a view would, and
 * records what the dialog runs.
 */
async function addOpener(page: Page): Promise<void> {
  await page.evaluate(() => {
    const w = window as unknown as { __outcomes: Outcome[] };
    w.__outcomes = [];
    const opener = document.createElement('button');
    opener.textContent = 'Clear';
    opener.setAttribute('data-testid', 'opener');
    opener.addEventListener('click', () =>
      window.__velmoraProbe.ui.getState().openConfirmDialog({
        title: 'Clear completed downloads',
        description: 'They leave the list.',
        variant: 'destructive',
        onConfirm: () => void w.__outcomes.push('confirm'),
        onCancel: () => void w.__outcomes.push('cancel'),
      }),
    );
    document.body.prepend(opener);
  });
}

async function openFromOpener(page: Page, how: 'click' | 'Enter'): Promise<void> {
  const opener = page.getByTestId('opener');
  if (how === 'click') await opener.click();
  else {
    await opener.focus();
    await page.keyboard.press('Enter');
  }
  await expect(page.getByRole('alertdialog')).toBeVisible();
}

const focusedText = (page: Page) =>
  page.evaluate(() => {
    const active = document.activeElement;
    return active?.closest('[role="alertdialog"]') ? (active.textContent ?? '').trim() : `outside: ${active?.tagName}`;
  });

test.describe('the confirmation dialog by keyboard', () => {
  test('Tab and Shift+Tab stay within the dialog, starting on Cancel', async ({ page }) => {
    await openProbedPage(page);
    await addOpener(page);
    await openFromOpener(page, 'click');
    await expect.poll(() => focusedText(page)).toBe('Cancel');
    for (const [keys, text] of [
      ['Tab', 'Confirm'],
      ['Tab', 'Cancel'],
      ['Shift+Tab', 'Confirm'],
      ['Shift+Tab', 'Cancel'],
    ] as const) {
      await page.keyboard.press(keys);
      expect(await focusedText(page)).toBe(text);
    }
    expect(await outcomes(page)).toEqual([]);
  });

  const closings: Array<{ name: string; open: 'click' | 'Enter'; keys: string[]; outcome: Outcome }> = [
    { name: 'Enter right after opening, with the focus on Cancel, confirms', open: 'click', keys: ['Enter'], outcome: 'confirm' },
    { name: 'Enter on Confirm confirms once', open: 'click', keys: ['Tab', 'Enter'], outcome: 'confirm' },
    { name: 'Escape cancels', open: 'click', keys: ['Escape'], outcome: 'cancel' },
    { name: 'Space on Cancel cancels', open: 'click', keys: ['Space'], outcome: 'cancel' },
    { name: 'the Enter that opened it does not confirm it; the next one does', open: 'Enter', keys: ['Enter'], outcome: 'confirm' },
  ];
  for (const row of closings) {
    test(`${row.name}, and the focus returns to the opener`, async ({ page }) => {
      await openProbedPage(page);
      await addOpener(page);
      await openFromOpener(page, row.open);
      await expect.poll(() => focusedText(page)).toBe('Cancel');
      expect(await outcomes(page)).toEqual([]);
      for (const key of row.keys) await page.keyboard.press(key);
      await expect(page.getByRole('alertdialog')).toHaveCount(0);
      expect(await outcomes(page)).toEqual([row.outcome]);
      expect(
        await page.evaluate(() => {
          const { confirmDialogOpen, confirmDialogConfig } = window.__velmoraProbe.ui.getState();
          return { confirmDialogOpen, confirmDialogConfig };
        }),
      ).toEqual({ confirmDialogOpen: false, confirmDialogConfig: null });
      await expect(page.getByTestId('opener')).toBeFocused();
    });
  }
});

matrixTest('screenshots of the destructive and primary forms', async ({ page, lang }) => {
  await page.goto(probedPageUrl());
  await page.waitForFunction(() => window.__velmoraProbe?.settings.getState().loaded);
  await expect(page.locator('html')).toHaveAttribute('lang', lang);
  for (const form of ['destructive', 'primary'] as const) {
    await page.evaluate((variant) => {
      const { translate: t, ui } = window.__velmoraProbe;
      ui.getState().openConfirmDialog(
        variant === 'destructive'
          ? {
              title: t('menu.confirmResetData.title'),
              description: t('menu.confirmResetData.description'),
              confirmLabel: t('menu.confirmResetData.confirm'),
              variant,
              onConfirm: () => undefined,
            }
          : {
              title: t('menu.confirmClearCompleted.title'),
              description: t('menu.confirmClearCompleted.description', { n: 3 }),
              variant,
              onConfirm: () => undefined,
            },
      );
    }, form);
    const dialog = page.getByRole('alertdialog');
    await expect(dialog).toBeVisible();
    await page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished)));
    expect(await dialog.evaluate((el) => getComputedStyle(el).direction)).toBe(lang === 'ar' ? 'rtl' : 'ltr');
    const [cancel, confirm] = [dialog.getByRole('button').first(), dialog.getByRole('button').last()];
    await expect(cancel).toHaveText(await page.evaluate(() => window.__velmoraProbe.translate('common.cancel')));
    if (form === 'primary')
      await expect(confirm).toHaveText(await page.evaluate(() => window.__velmoraProbe.translate('common.confirm')));
    // The confirm button ends the row: right of Cancel in ltr, left of it in rtl.
    const [c, k] = [(await cancel.boundingBox())!, (await confirm.boundingBox())!];
    if (lang === 'ar') expect(k.x).toBeLessThan(c.x);
    else expect(k.x).toBeGreaterThan(c.x);
    await noRawKeys(page);
    await noClippedLabels(page);
    await shoot(page, `confirm-dialog-${form}`);
    await page.keyboard.press('Escape');
    await expect(dialog).toHaveCount(0);
  }
});
