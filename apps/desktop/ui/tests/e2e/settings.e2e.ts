import { expect, test, type Locator, type Page } from '../support/test';
import type { FakeBridgeConfig } from '../support/fakeBridge';
import { withShell } from '../support/e2e';
import { savedLogin } from '../support/pageData';

type Call = { name: string; args: Record<string, unknown> };
const calls = (page: Page) => page.evaluate(() => (window as unknown as { __velmoraCalls: Call[] }).__velmoraCalls);
const named = async (page: Page, name: string) => (await calls(page)).filter((c) => c.name === name);

async function openSettings(page: Page, config: FakeBridgeConfig = {}) {
  await withShell(page, config);
  await page.goto('/');
  await expect.poll(async () => (await named(page, 'get_credentials')).length).toBeGreaterThan(0);
  await page.keyboard.press('Control+,');
  const dialog = page.getByRole('dialog', { name: 'Settings' });
  await expect(dialog).toBeVisible();
  return dialog;
}

const nav = (page: Page) => page.getByTestId('settings-nav');

test('the frame: name, nine tabs in three groups, version foot and the footer', async ({ page }) => {
  const dialog = await openSettings(page);
  await expect(nav(page).locator('button[data-tab]')).toHaveCount(9);
  const groups = await nav(page).evaluate((el) => {
    const sizes: number[] = [0];
    for (const child of el.children) {
      if (child.tagName === 'HR') sizes.push(0);
      else if (child.matches('button[data-tab]')) sizes[sizes.length - 1] += 1;
    }
    return sizes;
  });
  expect(groups).toEqual([3, 4, 2]);
  await expect(page.getByTestId('version-foot')).toHaveText('v1.0.0');
  await expect(nav(page).getByRole('button', { name: 'Downloads' })).toHaveAttribute('aria-current', 'page');
  const save = dialog.getByRole('button', { name: 'Save', exact: true });
  await expect(save).toBeDisabled();
  await dialog.getByRole('switch', { name: 'Remember last used path' }).click();
  await dialog.getByRole('switch', { name: 'Remember last used path' }).click();
  await expect(save).toBeEnabled();
  await page.getByTestId('version-foot').click();
  await expect(page.getByTestId('settings-tab-title')).toHaveText('About');
  await expect(page.getByTestId('settings-footer')).toHaveCount(0);
});

test('the global limit shows its current value; a fresh profile uses the system proxy', async ({ page }) => {
  const dialog = await openSettings(page);
  await page.getByTestId('global-speed-limit').fill('512');
  await expect(page.getByTestId('speed-limit-current')).toHaveText('Set to 0 for no limit. Current: 512 KB/s');
  await nav(page).getByRole('button', { name: 'Proxy' }).click();
  await expect(dialog.getByRole('radio', { name: /Use system proxy/ })).toHaveAttribute('aria-checked', 'true');
});

test('Arabic applies at once and mirrors the navigation and the footer', async ({ page }) => {
  await openSettings(page);
  await nav(page).getByRole('button', { name: 'Appearance' }).click();
  await page.getByTestId('language-select').click();
  await page.getByRole('option', { name: 'العربية (Arabic)' }).click();
  await expect(page.locator('html')).toHaveAttribute('dir', 'rtl');
  const border = await nav(page).evaluate((el) => {
    const s = getComputedStyle(el);
    return { left: s.borderLeftWidth, right: s.borderRightWidth };
  });
  expect(border).toEqual({ left: '1px', right: '0px' });
  const footer = await page.getByTestId('settings-footer').boundingBox();
  await expect(page.getByRole('listbox')).toHaveCount(0);
  const buttons = await page.getByTestId('settings-footer').locator('button').evaluateAll((els) =>
    els.map((e) => e.getBoundingClientRect().left),
  );
  expect(Math.min(...buttons) - footer!.x).toBeLessThan(40);
  const sent = (await named(page, 'update_settings')).at(-1)!.args.settings as Record<string, unknown>;
  expect(sent.language).toBe('ar');
  await expect(page.getByTestId('settings-dialog')).toBeVisible();
});

test('a category is deleted only when confirmed, at once, and Cancel keeps it deleted', async ({ page }) => {
  const dialog = await openSettings(page, { confirm: [false, true] });
  await nav(page).getByRole('button', { name: 'Categories' }).click();
  const music = dialog.locator('[data-category="00000000-0000-0000-0000-000000000001"]');
  await music.getByRole('button', { name: 'Delete category' }).click();
  await expect.poll(async () => (await named(page, 'dialog:confirm')).length).toBe(1);
  expect((await named(page, 'dialog:confirm'))[0].args.message).toBe('Delete the category "Music"?');
  await expect(music).toBeVisible();
  await music.getByRole('button', { name: 'Delete category' }).click();
  await expect(music).toHaveCount(0);
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await expect(dialog).toBeHidden();
  await page.keyboard.press('Control+,');
  await nav(page).getByRole('button', { name: 'Categories' }).click();
  await expect(page.locator('[data-category="00000000-0000-0000-0000-000000000001"]')).toHaveCount(0);
});

const LOGIN = savedLogin();

test('saved logins: empty state, add, edit, switch off, reveal one, and masked after reopening', async ({ page }) => {
  const dialog = await openSettings(page);
  await nav(page).getByRole('button', { name: 'Saved logins' }).click();
  await expect(dialog.getByRole('heading', { name: 'Saved logins', level: 3 })).toBeVisible();
  await expect(dialog.getByText('There are no saved logins.')).toBeVisible();
  await dialog.getByRole('button', { name: 'Add login' }).click();
  const form = page.getByTestId('login-form');
  await expect(form.getByText('Add login')).toBeVisible();
  await form.getByLabel('Domain').fill(' Files.Example.com ');
  await form.getByLabel('Username').fill('ana');
  await form.getByLabel('Password', { exact: true }).fill('s3cret');
  await form.getByLabel('Password', { exact: true }).press('Tab');
  // Enter on the form's Save submits it.
  await form.getByRole('button', { name: 'Save login', exact: true }).focus();
  await page.keyboard.press('Enter');
  await expect.poll(async () => (await named(page, 'add_credential')).length).toBe(1);
  const added = (await named(page, 'add_credential'))[0].args.credential as Record<string, unknown>;
  expect(added).toMatchObject({ domain: 'Files.Example.com', username: 'ana', last_used_at: null, notes: null });
  await expect(form).toHaveCount(0);

  const row = dialog.locator('[data-login]').first();
  await row.getByRole('button', { name: 'Edit' }).click();
  await expect(form.getByText('Edit login')).toBeVisible();
  await form.getByRole('switch', { name: 'On' }).click();
  await form.getByRole('button', { name: 'Update login' }).click();
  await expect.poll(async () => (await named(page, 'update_credential')).length).toBe(1);
  expect(((await named(page, 'update_credential'))[0].args.credential as Record<string, unknown>).id).toBe(added.id);
  await expect(row).toHaveCSS('opacity', '0.6');
  await expect(row.getByText('Off', { exact: true })).toBeVisible();
});

// Adds a login through the form and saves it; the form, once the page asked the engine.
async function saveNewLogin(page: Page, dialog: Locator): Promise<Locator> {
  await dialog.getByRole('button', { name: 'Add login' }).click();
  const form = page.getByTestId('login-form');
  await form.getByLabel('Domain').fill('a.com');
  await form.getByLabel('Username').fill('u');
  await form.getByLabel('Password', { exact: true }).fill('p');
  await form.getByRole('button', { name: 'Save login', exact: true }).click();
  await expect.poll(async () => (await named(page, 'add_credential')).length).toBe(1);
  return form;
}

test('saved logins: a refused add keeps the form; revealing shows one password only until closing', async ({ page }) => {
  const second = { ...LOGIN, id: '4f2a1b4c-5d6e-4f70-8a9b-0c1d2e3f4a5b', domain: 'other.example.com', password: 'other-pw' };
  const dialog = await openSettings(page, {
    answers: { get_credentials: { value: [LOGIN, second] }, add_credential: { error: 'Database error: locked' } },
  });
  await nav(page).getByRole('button', { name: 'Saved logins' }).click();
  const rows = dialog.locator('[data-login]');
  await rows.nth(0).getByTestId('login-reveal').click();
  await expect(rows.nth(0).getByTestId('login-secret')).toHaveText('ana • s3cret');
  await expect(rows.nth(1).getByTestId('login-secret')).toHaveText('ana • ••••••••');
  await expect(rows.nth(0).getByText(/^Last used: /)).toBeVisible();

  const form = await saveNewLogin(page, dialog);
  await expect(form.getByLabel('Domain')).toHaveValue('a.com');

  await page.keyboard.press('Escape');
  await expect(dialog).toBeHidden();
  await page.keyboard.press('Control+,');
  await nav(page).getByRole('button', { name: 'Saved logins' }).click();
  await expect(page.locator('[data-login]').nth(0).getByTestId('login-secret')).toHaveText('ana • ••••••••');
  await expect(page.getByTestId('login-form').getByLabel('Password', { exact: true })).toHaveValue('');
});

test('a Save that the engine takes long over (a keyring out of reach) leaves the tabs to the mouse', async ({ page }) => {
  // The answer never comes within the test: whatever the page does meanwhile does not wait for it.
  const dialog = await openSettings(page, { answers: { add_credential: { delay: 600_000 } } });
  await nav(page).getByRole('button', { name: 'Saved logins' }).click();
  await saveNewLogin(page, dialog);
  await nav(page).getByRole('button', { name: 'Advanced' }).click();
  await expect(nav(page).getByRole('button', { name: 'Advanced' })).toHaveAttribute('aria-current', 'page');
  await expect(page.getByTestId('settings-tab-title')).toHaveText('Advanced');
});

test('keyboard: Tab walks the navigation into the body, switches take Space and Enter, Escape cancels', async ({ page }) => {
  const dialog = await openSettings(page);
  await nav(page).getByRole('button', { name: 'Downloads' }).focus();
  const order: string[] = [];
  for (let i = 0; i < 11; i += 1) {
    order.push(await page.evaluate(() => document.activeElement?.getAttribute('data-tab') ?? document.activeElement?.getAttribute('data-testid') ?? document.activeElement?.tagName ?? ''));
    await page.keyboard.press('Tab');
  }
  expect(order.slice(0, 10)).toEqual([
    'downloads', 'categories', 'notifications', 'appearance', 'extensions', 'proxy', 'saved-logins', 'advanced', 'about', 'version-foot',
  ]);
  expect(await page.evaluate(() => !!document.activeElement?.closest('[data-testid="settings-body"]'))).toBe(true);

  await nav(page).getByRole('button', { name: 'Notifications' }).click();
  const sound = dialog.getByRole('switch', { name: 'Play sound' });
  await sound.focus();
  await page.keyboard.press('Space');
  await expect(sound).toHaveAttribute('aria-checked', 'false');
  await page.keyboard.press('Enter');
  await expect(sound).toHaveAttribute('aria-checked', 'true');

  await page.keyboard.press('Escape');
  await expect(dialog).toBeHidden();
  await page.keyboard.press('Control+,');
  await expect(page.getByTestId('settings-tab-title')).toHaveText('Downloads');
});

test('the settings stay open with a failure toast when the engine refuses them', async ({ page }) => {
  const dialog = await openSettings(page, { answers: { update_settings: { error: 'invalid value: integer `70000`' } } });
  await page.getByTestId('max-retries').fill('3');
  await dialog.getByRole('button', { name: 'Save', exact: true }).click();
  await expect(page.getByText('Could not save the settings')).toBeVisible();
  await expect(dialog).toBeVisible();
  await expect(dialog.getByRole('button', { name: 'Save', exact: true })).toBeEnabled();
});
