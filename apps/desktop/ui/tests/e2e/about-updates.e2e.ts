import { expect, test, type Page } from '../support/test';
import type { FakeBridgeConfig } from '../support/fakeBridge';
import { galleryUrl, openInMatrix, withShell, startedUp } from '../support/e2e';

type Call = { name: string; args: Record<string, unknown> };
const calls = (page: Page) => page.evaluate(() => (window as unknown as { __velmoraCalls: Call[] }).__velmoraCalls);
const names = async (page: Page) => (await calls(page)).map((c) => c.name);
const opened = (page: Page) => page.evaluate(() => (window as unknown as { __velmoraFake: { openedUrls: string[] } }).__velmoraFake.openedUrls);
const appUrl = () => `${galleryUrl()}app.html`;

async function openApp(page: Page, config: FakeBridgeConfig | null = {}) {
  if (config) await withShell(page, config);
  await page.goto(appUrl());
  await expect(page.locator('[data-downloads-pane]')).toBeVisible();
  if (config) await startedUp(page);
}
const showAbout = (page: Page) => page.evaluate(() => (window as unknown as { __velmoraShowAbout: () => void }).__velmoraShowAbout());

test('About in its dialog and in the settings at once: version, contact rows and their targets', async ({ page }) => {
  await openApp(page);
  await page.keyboard.press('Control+,');
  await page.getByTestId('version-foot').click();
  await showAbout(page);
  const views = page.getByTestId('about-view');
  await expect(views).toHaveCount(2);
  await expect(views.getByTestId('about-version')).toHaveText([
    'Download manager · Version 1.0.0',
    'Download manager · Version 1.0.0',
  ]);
  const about = views.last();
  await about.locator('[data-contact="email"] button').click();
  await about.locator('[data-contact="phone"] button').click();
  await expect(about.locator('[data-contact="phone"] button')).toHaveText('+33 1 23 45 67 89');
  await expect.poll(() => opened(page)).toEqual(['mailto:velmora@example.com', 'https://wa.me/33123456789']);
  await page.keyboard.press('Escape');
  await expect(views).toHaveCount(1);
});

test('outside the shell the version is 1.0.0 and "Check for updates" does nothing', async ({ page }) => {
  await openApp(page, null);
  await showAbout(page);
  await expect(page.getByTestId('about-version')).toHaveText('Download manager · Version 1.0.0');
  await page.getByRole('button', { name: 'Check for updates' }).click();
  await expect(page.getByTestId('update-status-line')).toHaveText('Version 1.0.0');
});

test('an update found at 3 s: the toast, the banner, "Later", and the install with its relaunch', async ({ page }) => {
  await page.clock.install();
  // The installed clock also runs with real time; the exact 3 s are checked with fake timers in the unit tables.
  await openApp(page, { updater: { update: { version: 'v1.0.1' } } });
  await page.clock.runFor(3_000);
  const toast = page.locator('[data-sonner-toast]').filter({ hasText: 'Version 1.0.1 is ready' });
  await expect(toast).toBeVisible();
  await expect(toast.getByRole('button', { name: 'Restart to update' })).toBeVisible();
  const banner = page.getByTestId('update-banner');
  await expect(banner).toContainText('Version 1.0.1 is ready');
  await banner.getByRole('button', { name: 'Later' }).click();
  await expect(banner).toHaveCount(0);
  await expect(toast).toBeVisible();
  await page.keyboard.press('Control+,');
  await expect(page.getByTestId('update-dot')).toBeVisible();
  await page.getByTestId('version-foot').click();
  await expect(page.getByTestId('update-panel')).toHaveAttribute('data-status', 'ready');
  await page.getByTestId('update-panel').getByRole('button', { name: 'Restart to update' }).click();
  await expect.poll(async () => (await names(page)).filter((n) => n === 'updater:install' || n === 'process:restart')).toEqual([
    'updater:install',
    'process:restart',
  ]);
});

test('a failed install says so', async ({ page }) => {
  await page.clock.install();
  await openApp(page, { updater: { update: { version: '1.0.1' }, installError: 'signature mismatch' } });
  await page.clock.runFor(3_000);
  await page.getByTestId('update-banner').getByRole('button', { name: 'Restart to update' }).click();
  await expect(page.getByText('The update could not be installed. It will try again next time the app opens.')).toBeVisible();
  await expect(page.getByTestId('update-banner')).toHaveCount(0);
});

for (const [lang, line] of [
  ['en', "Updates for this installation come from your system's package manager."],
  ['fr', 'Les mises à jour de cette installation proviennent du gestionnaire de paquets de votre système.'],
  ['ar', 'تصل تحديثات هذا التثبيت من مدير الحزم في نظامك.'],
] as const) {
  test(`a system-managed installation is never checked (${lang})`, async ({ browser }) => {
    const page = await openInMatrix(browser, { lang, theme: 'light' }, { systemInstall: true, updater: { update: { version: '1.0.1' } } });
    await page.clock.install();
    await page.goto(appUrl());
    await page.clock.runFor(3_000);
    await page.evaluate(() => (window as unknown as { __velmoraShowAbout: () => void }).__velmoraShowAbout());
    await expect(page.getByTestId('update-panel').getByText(line)).toBeVisible();
    expect(await names(page)).not.toContain('updater:check');
    await page.context().close();
  });
}
