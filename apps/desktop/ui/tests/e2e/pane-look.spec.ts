import { expect, test } from '@playwright/test';
import { matrix, noClippedLabels, noRawKeys, seedStorage, shoot } from '../support/e2e';
import { paneStorage } from '../support/paneFixture';

test('the pane in every language and theme', async ({ browser }) => {
  await matrix(browser, async ({ page }) => {
    await seedStorage(page, paneStorage());
    await page.goto('/');
    await expect(page.locator('[data-download-item]').first()).toBeVisible();
    await noRawKeys(page);
    await noClippedLabels(page);
    await shoot(page, 'pane-collapsed');
  });
});
