import { expect, test, type Page } from '../support/test';
import { matrixTest, noRawKeys, shoot, withShell, startedUp } from '../support/e2e';
import type { FakeBridgeConfig } from '../support/fakeBridge';
import { callsNamed } from '../support/pageData';
import { expectToasts } from '../support/probe';

const PORT_IN_USE = { port: 7899, error: 'Address already in use (os error 98)', port_in_use: true };
const IN_USE_TEXT = 'Browser integration is off: port 7899 is in use. Choose another port in Settings → Extensions.';
const IN_DATABASE_TEXT = "No keyring is available: saved passwords are kept in this program's database, readable only by your user.";

const toasts = (page: Page) => page.locator('[data-sonner-toast]');
const settingsTab = async (page: Page, tab: string) => {
  await page.keyboard.press('Control+,');
  await page.locator(`button[data-tab="${tab}"]`).click();
};

// A toast lives 3 s of the page's clock: held from the start and moved on in
// steps (expectToasts), the warning stays until it is read, however slow the
// machine. Held before the page loads (no timer to fire yet), with a margin
// no command's delay reaches: a target a second ahead could already have
// passed on a loaded machine by the time the browser reads it.
async function holdClock(page: Page) {
  const start = Date.now();
  await page.clock.install({ time: start });
  await page.clock.pauseAt(start + 60_000);
}

async function openPage(page: Page, config: FakeBridgeConfig) {
  await withShell(page, config);
  await page.goto('/');
  await expect(page.locator('[data-header-bar]')).toBeVisible();
  await startedUp(page);
}

for (const [name, failure, text] of [
  ['a port in use', PORT_IN_USE, IN_USE_TEXT],
  [
    'another bind error',
    { port: 80, error: 'Permission denied (os error 13)', port_in_use: false },
    'Browser integration is off: Permission denied (os error 13)',
  ],
] as const) {
  test(`a browser server that could not listen (${name}): one warning toast at start, the same line in Extensions`, async ({ page }) => {
    await holdClock(page);
    await openPage(page, { answers: { get_browser_integration: { value: { bind_failure: failure } } } });
    await expectToasts(page, [text], true);
    expect(await callsNamed(page, 'get_browser_integration')).toHaveLength(1);
    await settingsTab(page, 'extensions');
    await expect(page.locator('[data-integration-off]')).toHaveText(text);
  });
}

test('a listening browser server: no toast, no line', async ({ page }) => {
  await openPage(page, {});
  await expect.poll(async () => (await callsNamed(page, 'get_browser_integration')).length).toBe(1);
  await settingsTab(page, 'extensions');
  await expect(page.getByTestId('integration-port')).toBeVisible();
  await expect(page.locator('[data-integration-off]')).toHaveCount(0);
  await expect(toasts(page)).toHaveCount(0);
});

test('saved logins say when passwords are kept in the database, asked again after a save', async ({ page }) => {
  // The keyring answers, then refuses the login saved here.
  await openPage(page, {
    answers: { get_secret_storage: { sequence: [{ value: { in_database: false } }, { value: { in_database: true } }] } },
  });
  await settingsTab(page, 'saved-logins');
  await expect.poll(async () => (await callsNamed(page, 'get_secret_storage')).length).toBe(1);
  await expect(page.locator('[data-secrets-in-database]')).toHaveCount(0);
  await page.getByRole('button', { name: 'Add login' }).click();
  const form = page.getByTestId('login-form');
  await form.getByLabel('Domain').fill('a.com');
  await form.getByLabel('Username').fill('u');
  await form.getByLabel('Password', { exact: true }).fill('p');
  await form.getByRole('button', { name: 'Save login', exact: true }).click();
  await expect(page.locator('[data-secrets-in-database]')).toHaveText(IN_DATABASE_TEXT);
});

matrixTest(
  'the warning lines in every language and theme',
  async ({ page, lang }) => {
    await holdClock(page);
    await page.goto('/');
    await startedUp(page);
    // Its text is the language's: the clock moves on until a toast shows.
    for (let passed = 0; passed < 2000 && (await toasts(page).count()) === 0; passed += 10) await page.clock.runFor(10);
    await expect(toasts(page)).toHaveCount(1);
    await expect(page.locator('html')).toHaveAttribute('lang', lang);
    await expect(toasts(page)).toHaveAttribute('data-mounted', 'true');
    await page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished.catch(() => undefined))));
    await noRawKeys(page);
    await shoot(page, 'integration-off-toast', { fullPage: false });
    await settingsTab(page, 'extensions');
    await page.locator('[data-integration-off]').scrollIntoViewIfNeeded();
    await expect(page.locator('[data-integration-off]')).toBeInViewport();
    await noRawKeys(page);
    await shoot(page, 'integration-off-extensions-tab', { fullPage: false });
    await page.locator('button[data-tab="saved-logins"]').click();
    await expect(page.locator('[data-secrets-in-database]')).toBeVisible();
    await noRawKeys(page);
    await shoot(page, 'secrets-in-database-saved-logins', { fullPage: false });
  },
  {
    answers: {
      get_browser_integration: { value: { bind_failure: PORT_IN_USE } },
      get_secret_storage: { value: { in_database: true } },
    },
  },
);
