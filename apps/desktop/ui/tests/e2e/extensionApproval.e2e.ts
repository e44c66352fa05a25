import { expect, test, type Page } from '../support/test';
import { matrixTest, noRawKeys, shoot, startedUp, withShell } from '../support/e2e';
import type { FakeBridgeConfig } from '../support/fakeBridge';
import { callsNamed, emit } from '../support/pageData';

// A Firefox install of the browser extension asks to use the program: the
// page shows a notice naming the browser with Allow and Deny, and Settings →
// Extensions lists the answers, which the user may change.

const ORIGIN = 'moz-extension://5e0c2a9d-7f41-4b6e-9a3c-1d2e3f405162';
const OTHER = 'moz-extension://00000000-0000-4000-8000-000000000000';
const waiting = { origin: ORIGIN, browser: 'Firefox 153', state: 'waiting' };
const notice = (page: Page) => page.locator('[data-sonner-toast]');

async function openPage(page: Page, config: FakeBridgeConfig) {
  await withShell(page, config);
  await page.goto('/');
  await expect(page.locator('[data-header-bar]')).toBeVisible();
  await startedUp(page);
}

const openExtensionsTab = async (page: Page) => {
  await page.keyboard.press('Control+,');
  await page.locator('button[data-tab="extensions"]').click();
};

test('an install still waiting at start gets its notice; Allow stores the answer, and the list can revoke it', async ({ page }) => {
  await openPage(page, {
    answers: {
      get_extension_origins: {
        sequence: [{ value: [waiting] }, { value: [waiting] }, { value: [{ ...waiting, state: 'allowed' }] }],
      },
    },
  });
  await expect(notice(page)).toHaveCount(1);
  await expect(notice(page)).toContainText('Firefox 153: an extension asks to use Velmora Downloader');
  await expect(notice(page)).toContainText(ORIGIN);
  await notice(page).getByRole('button', { name: 'Allow' }).click();
  await expect(notice(page)).toHaveCount(0);
  expect((await callsNamed(page, 'set_extension_origin')).map((c) => c.args)).toEqual([{ origin: ORIGIN, allowed: true }]);

  await openExtensionsTab(page);
  const row = page.locator(`[data-extension-origin="${ORIGIN}"]`);
  await expect(row).toHaveAttribute('data-state', 'allowed');
  await row.getByRole('button', { name: 'Revoke' }).click();
  await expect.poll(async () => (await callsNamed(page, 'set_extension_origin')).map((c) => c.args)).toEqual([
    { origin: ORIGIN, allowed: true },
    { origin: ORIGIN, allowed: false },
  ]);
});

test('an install that knocks while the page runs gets one notice however often it is raised; Deny answers no', async ({ page }) => {
  await openPage(page, {});
  await expect.poll(async () => (await callsNamed(page, 'get_extension_origins')).length).toBeGreaterThan(0);
  await emit(page, 'extension-approval-requested', { origin: ORIGIN, browser: 'Firefox 153' });
  await emit(page, 'extension-approval-requested', { origin: ORIGIN, browser: 'Firefox 153' });
  await expect(notice(page)).toHaveCount(1);
  await notice(page).getByRole('button', { name: 'Deny' }).click();
  await expect.poll(async () => (await callsNamed(page, 'set_extension_origin')).map((c) => c.args)).toEqual([
    { origin: ORIGIN, allowed: false },
  ]);
});

matrixTest(
  'the answered installs in Extensions, in every language and theme',
  async ({ page }) => {
    await page.goto('/');
    await startedUp(page);
    await openExtensionsTab(page);
    const list = page.locator('[data-extension-origins]');
    await list.scrollIntoViewIfNeeded();
    await expect(list.locator('li')).toHaveCount(2);
    await noRawKeys(page);
    await shoot(page, 'extension-origins-list', { fullPage: false });
  },
  {
    answers: {
      get_extension_origins: {
        value: [
          { origin: ORIGIN, browser: 'Firefox 153', state: 'allowed' },
          { origin: OTHER, browser: 'Firefox 140', state: 'denied' },
        ],
      },
    },
  },
);
