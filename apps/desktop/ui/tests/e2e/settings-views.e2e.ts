import { expect, test, type Page } from '../support/test';
import { MATRIX, galleryUrl, openInMatrix, noClippedLabels, noRawKeys, shoot, settled, startedUp } from '../support/e2e';
import type { FakeBridgeConfig } from '../support/fakeBridge';
import { savedLogin } from '../support/pageData';

// Every view of the settings, the About dialog, the update banner and panel,
// and the developer console, in each language and theme (the page copy with
// the maker fixture, so the contact rows and store buttons show).
const appUrl = () => `${galleryUrl()}app.html`;
const TABS = ['downloads', 'categories', 'notifications', 'appearance', 'extensions', 'proxy', 'saved-logins', 'advanced', 'about'];
const STATES = ['idle', 'checking', 'current', 'downloading', 'ready', 'installing', 'error'] as const;

const LOGIN = savedLogin({ enabled: false, notes: 'Premium account' });

async function check(page: Page, name: string) {
  // Let colour transitions finish so the picture shows the settled state.
  await settled(page);
  await noRawKeys(page);
  await noClippedLabels(page);
  await shoot(page, name, { fullPage: false });
}

// One case per language and theme, each with its own page.
function eachCombination(title: string, config: FakeBridgeConfig, body: (page: Page) => Promise<void>) {
  for (const combo of MATRIX) {
    test(`${title} (${combo.lang}, ${combo.theme})`, async ({ browser }) => {
      // A score of views, each looked at and photographed.
      test.slow();
      const page = await openInMatrix(browser, combo, config);
      try {
        await body(page);
      } finally {
        await page.context().close();
      }
    });
  }
}

eachCombination('settings tabs, About and the update views', { answers: { get_credentials: { value: [LOGIN] } } }, async (page) => {
  await page.goto(appUrl());
  await expect(page.locator('[data-downloads-pane]')).toBeVisible();
  await startedUp(page);
  await page.keyboard.press('Control+,');
  const dialog = page.getByTestId('settings-dialog');
  await expect(dialog).toBeVisible();
  await settled(page);
  for (const tab of TABS) {
    await page.locator(`[data-tab="${tab}"]`).click();
    if (tab === 'proxy') await dialog.locator('[data-value="manual"]').click();
    if (tab === 'saved-logins') await dialog.locator('[data-login]').first().getByRole('button').first().waitFor();
    if (tab === 'saved-logins') await dialog.locator('[data-login] button').nth(1).click();
    if (tab === 'advanced') await page.getByTestId('dev-mode').click();
    await check(page, `settings-${tab}`);
  }
  if ((await page.locator('html').getAttribute('dir')) === 'rtl') {
    const contacts = await page.locator('[data-contact] button').evaluateAll((els) => els.map((e) => e.getAttribute('dir')));
    expect(contacts).toEqual(['ltr', 'ltr', 'ltr']);
  }
  for (const state of STATES) {
    await page.evaluate((s) => (window as unknown as { __velmoraSetUpdate: (a: string, b: string | null) => void }).__velmoraSetUpdate(s, ['downloading', 'ready', 'installing'].includes(s) ? '1.0.1' : null), state);
    await expect(page.getByTestId('update-panel')).toHaveAttribute('data-status', state);
    await check(page, `update-panel-${state}`);
  }
  await page.keyboard.press('Escape');
  await page.evaluate(() => (window as unknown as { __velmoraSetUpdate: (a: string, b: string | null) => void }).__velmoraSetUpdate('ready', '1.0.1'));
  await expect(page.getByTestId('update-banner')).toBeVisible();
  await check(page, 'update-banner');
  await page.evaluate(() => (window as unknown as { __velmoraShowAbout: () => void }).__velmoraShowAbout());
  await expect(page.getByTestId('about-view')).toBeVisible();
  await settled(page);
  await check(page, 'about-dialog');
});

eachCombination('the developer console expanded, filtered and collapsed', { settings: { dev_mode: true } }, async (page) => {
  await page.goto(appUrl());
  const console = page.getByTestId('developer-console');
  await expect(console).toBeVisible();
  await page.evaluate(() => {
    const fake = (window as unknown as { __velmoraFake: { emit: (e: string, p: unknown) => void } }).__velmoraFake;
    const log = (level: string, message: string, target = 'velmora_core::queue') =>
      fake.emit('backend-log', { level, message, target, module: 'queue', file: 'queue.cpp', line: 42, fields: { id: 7 } });
    log('info', 'Queue started');
    log('debug', 'Segment 3 planned');
    log('warn', 'Server refused ranges; one segment only');
    fake.emit('core-error', { type: 'Error', payload: { message: 'Database error: disk full', context: 'save_download' } });
    log('info', 'A very long message '.repeat(40), '');
  });
  await expect(console.locator('[data-entry]')).toHaveCount(5);
  await check(page, 'console-expanded');
  await console.locator('[data-testid="console-filters"] [role="radio"]').nth(2).click();
  await check(page, 'console-filtered');
  await console.locator('[data-testid="console-filters"] [role="radio"]').nth(3).click();
  await check(page, 'console-filtered-empty');
  await page.getByTestId('console-collapse').click();
  await expect(page.getByTestId('console-strip')).toBeVisible();
  await check(page, 'console-collapsed');
});
