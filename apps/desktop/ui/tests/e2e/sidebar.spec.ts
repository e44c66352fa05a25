import { expect, test } from '@playwright/test';
import { matrix, noClippedLabels, noRawKeys, seedStorage, shoot, withShell } from '../support/e2e';
import { busyProfile, scheduleAnswer } from './sidebarFixtures';

test('screenshots: the sidebar wide and narrow with active downloads and a countdown', async ({ browser }) => {
  await matrix(
    browser,
    async ({ page }) => {
      await seedStorage(page, busyProfile());
      await page.goto('/');
      const sidebar = page.locator('aside[data-sidebar]');
      await expect(sidebar.locator('[data-active-download]')).toHaveCount(2);
      await expect(sidebar.getByText('1d 3h')).toBeVisible();
      await noRawKeys(page);
      await noClippedLabels(page);
      await shoot(page, 'sidebar-wide');
    },
    scheduleAnswer,
  );
});
