import { expect, test, type Page } from '../support/test';
import { matrixTest, noRawKeys, settled, shoot, startedUp, withShell } from '../support/e2e';
import type { FakeBridgeConfig } from '../support/fakeBridge';
import { callsNamed, emit } from '../support/pageData';

// A Firefox install of the browser extension asks to use the program: the
// page shows a notice naming the browser with Allow and Deny, and Settings →
// Extensions lists the answers, which the user may change.

const ORIGIN = 'moz-extension://5e0c2a9d-7f41-4b6e-9a3c-1d2e3f405162';
const OTHER = 'moz-extension://00000000-0000-4000-8000-000000000000';
const waiting = { origin: ORIGIN, browser: 'Firefox 153', state: 'waiting', asked_at: '2026-12-16T09:30:00Z' };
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
  // What tells this install from another: its UUID in short, and when it first asked.
  await expect(notice(page)).toContainText('Install \u20665e0c2a9d…\u2069, first asked');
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
          { origin: ORIGIN, browser: 'Firefox 153', state: 'allowed', asked_at: '2026-12-16T09:30:00Z' },
          { origin: OTHER, browser: 'Firefox 140', state: 'denied', asked_at: '2026-11-02T18:00:00Z' },
        ],
      },
    },
  },
);

// A second install of the same browser asks while ours is allowed: the
// notice and the list warn, and say what tells the two apart. In the
// smallest window the notice once stood its text in a column beside its
// buttons, thirteen lines of 170 px, over the Extensions tab's own Allow and
// Deny; its buttons now stand under its text, and the tab, whose rows ask
// the same, takes it down.
matrixTest(
  'the notice of a second install of the browser, over the settings, and the list, in every language and theme',
  async ({ page }) => {
    await page.setViewportSize({ width: 900, height: 600 });
    await page.goto('/');
    await startedUp(page);
    await expect(notice(page)).toHaveCount(1);
    await expect(notice(page).locator('[data-description]')).toContainText('9b1d7c44');
    await noRawKeys(page);
    await settled(page);
    const text = await notice(page).locator('[data-content]').boundingBox();
    const allow = await notice(page).getByRole('button', { name: /Allow|Autoriser|السماح/ }).boundingBox();
    expect(allow!.y).toBeGreaterThanOrEqual(text!.y + text!.height);
    await shoot(page, 'extension-approval-notice', { fullPage: false });
    // No toast stands over a dialog: the settings' own list asks instead.
    await page.keyboard.press('Control+,');
    await expect(page.getByTestId('settings-dialog')).toBeVisible();
    await expect(notice(page)).toBeHidden();
    await page.locator('button[data-tab="extensions"]').click();
    await expect(notice(page)).toHaveCount(0);
    const list = page.locator('[data-extension-origins]');
    await list.scrollIntoViewIfNeeded();
    await expect(list.locator('[data-install-sibling]')).toHaveCount(2);
    await shoot(page, 'extension-origins-two-installs', { fullPage: false });
  },
  {
    answers: {
      get_extension_origins: {
        value: [
          { origin: 'moz-extension://9b1d7c44-2a6e-4f0b-8c3d-5e6f70819203', browser: 'Firefox 153', state: 'waiting', asked_at: '2026-12-16T09:45:00Z' },
          { origin: ORIGIN, browser: 'Firefox 153', state: 'allowed', asked_at: '2026-12-16T09:30:00Z' },
        ],
      },
    },
  },
);
