import { expect, test, type Page } from '../support/test';
import { matrixTest, noRawKeys, seedStorage, settled, shoot, startedUp, withShell } from '../support/e2e';
import type { FakeBridgeConfig } from '../support/fakeBridge';
import { callsNamed, emit, record, storedLists } from '../support/pageData';

const prompt = (page: Page) => page.getByRole('dialog', { name: 'Login required' });
const request = (domain: string, url: string, downloadId = 'd1') => ({
  type: 'CredentialRequired',
  payload: { downloadId, domain, url, statusCode: 401 },
});
const savedHttps = {
  id: 'c-https',
  domain: 'example.com',
  protocol: 'https',
  username: 'old',
  password: 'old',
  enabled: true,
  created_at: '2026-01-01T00:00:00Z',
  last_used_at: null,
  notes: null,
};

async function openPage(page: Page, config: FakeBridgeConfig = {}) {
  await withShell(page, config);
  await page.goto('/');
  await expect(page.locator('[data-header-bar]')).toBeVisible();
  await expect.poll(async () => (await callsNamed(page, 'get_credentials')).length > 0).toBe(true);
}

async function fill(page: Page, username: string, password: string) {
  await page.locator('#promptUsername').fill(username);
  await page.locator('#promptPassword').fill(password);
}

test('a server on a port of its own is named with its port, in the toast and the prompt', async ({ page }) => {
  await openPage(page);
  await emit(page, 'credential-required', request('files.example', 'http://files.example:8080/f'));
  await expect(prompt(page)).toContainText('The server at files.example:8080 requires a login to download this file.');
  // The toast stands out of sight while the prompt is open: no toast over a dialog.
  const toast = page.locator('[data-sonner-toast]', { hasText: 'Login required for files.example:8080' });
  await expect(toast).toHaveCount(1);
  await expect(toast).toBeHidden();
});

test('a request shows its toast and the prompt, focused on the user name; the button waits for both fields', async ({ page }) => {
  await openPage(page);
  await emit(page, 'credential-required', request('example.com', 'http://example.com/f'));
  await expect(page.locator('[data-sonner-toast]', { hasText: 'Login required for example.com' })).toHaveCount(1);
  await expect(prompt(page)).toContainText('The server at example.com requires a login to download this file.');
  await expect(page.locator('#promptUsername')).toBeFocused();
  const submit = prompt(page).getByRole('button', { name: 'Sign in and retry' });
  await expect(submit).toBeDisabled();
  await page.locator('#promptUsername').fill('ann');
  await page.locator('#promptPassword').press('Enter');
  await expect(submit).toBeDisabled();
  expect(await callsNamed(page, 'retry_download')).toEqual([]);
  await page.locator('#promptPassword').fill('pw');
  await expect(submit).toBeEnabled();
  await page.locator('#promptPassword').press('Enter');
  await expect(prompt(page)).toBeHidden();
  const [add] = await callsNamed(page, 'add_credential');
  expect(add.args.credential).toMatchObject({ domain: 'example.com', protocol: 'http', username: 'ann', password: 'pw', enabled: true });
  const names = (await callsNamed(page, 'add_credential')).concat(await callsNamed(page, 'retry_download')).map((c) => [c.name, c.order]);
  expect(names.map(([n]) => n)).toEqual(['add_credential', 'retry_download']);
  expect(Number(names[0][1])).toBeLessThan(Number(names[1][1]));
  expect((await callsNamed(page, 'retry_download'))[0].args).toEqual({ id: 'd1' });
});

test('an enabled https login for the domain is not offered for an http address; a new http login is added', async ({ page }) => {
  await openPage(page, { answers: { get_credentials: { value: [savedHttps] } } });
  await emit(page, 'credential-required', request('example.com', 'http://example.com/f'));
  await expect(prompt(page)).toBeVisible();
  await expect(prompt(page).locator('[data-failed-warning]')).toHaveCount(0);
  await expect(page.locator('#promptUsername')).toHaveValue('');
  await fill(page, 'ann', 'pw');
  await prompt(page).getByRole('button', { name: 'Sign in and retry' }).click();
  await expect(prompt(page)).toBeHidden();
  const [add] = await callsNamed(page, 'add_credential');
  expect(add.args.credential).toMatchObject({ protocol: 'http', username: 'ann' });
  expect(await callsNamed(page, 'update_credential')).toEqual([]);
});

test('the same login for an https address is pre-filled with the warning and updated in place', async ({ page }) => {
  await openPage(page, { answers: { get_credentials: { value: [savedHttps] } } });
  await emit(page, 'credential-required', request('example.com', 'https://example.com/f'));
  await expect(prompt(page).locator('[data-failed-warning]')).toBeVisible();
  await expect(page.locator('#promptUsername')).toHaveValue('old');
  await expect(page.locator('#promptPassword')).toHaveValue('');
  await expect(prompt(page).getByText('Update saved login')).toBeVisible();
  await page.locator('#promptPassword').fill('new');
  await prompt(page).getByRole('button', { name: 'Sign in and retry' }).click();
  await expect(prompt(page)).toBeHidden();
  const [update] = await callsNamed(page, 'update_credential');
  expect(update.args.credential).toEqual({ ...savedHttps, password: 'new' });
});

test('with remember off only the retry is sent', async ({ page }) => {
  await openPage(page);
  await emit(page, 'credential-required', request('example.com', 'http://example.com/f'));
  await fill(page, 'ann', 'pw');
  await prompt(page).getByRole('switch', { name: 'Remember this login' }).click();
  await prompt(page).getByRole('button', { name: 'Sign in and retry' }).click();
  await expect(prompt(page)).toBeHidden();
  expect(await callsNamed(page, 'add_credential')).toEqual([]);
  expect((await callsNamed(page, 'retry_download')).map((c) => c.args)).toEqual([{ id: 'd1' }]);
});

test('a second request while open waits its turn, and is asked once the first is answered', async ({ page }) => {
  await openPage(page);
  await emit(page, 'credential-required', request('example.com', 'http://example.com/f'));
  await expect(prompt(page)).toContainText('example.com');
  await emit(page, 'credential-required', request('files.example.org', 'https://files.example.org/g', 'd2'));
  await expect(prompt(page)).toContainText('The server at example.com requires');
  await fill(page, 'ann', 'pw');
  await prompt(page).getByRole('button', { name: 'Sign in and retry' }).click();
  await expect.poll(async () => (await callsNamed(page, 'retry_download')).map((c) => c.args)).toEqual([{ id: 'd1' }]);
  await expect(prompt(page)).toContainText('The server at files.example.org requires');
  await expect(page.locator('#promptUsername')).toBeFocused();
  await fill(page, 'bo', 'pw2');
  await prompt(page).getByRole('button', { name: 'Sign in and retry' }).click();
  await expect.poll(async () => (await callsNamed(page, 'retry_download')).map((c) => c.args)).toEqual([{ id: 'd1' }, { id: 'd2' }]);
  await expect(prompt(page)).toBeHidden();
});

test('a rejected retry keeps the prompt open with its values', async ({ page }) => {
  await openPage(page, { answers: { retry_download: { error: 'Download not found: d1' } } });
  await emit(page, 'credential-required', request('example.com', 'http://example.com/f'));
  await fill(page, 'ann', 'pw');
  await prompt(page).getByRole('button', { name: 'Sign in and retry' }).click();
  await expect.poll(async () => (await callsNamed(page, 'retry_download')).length > 0).toBe(true);
  await expect(prompt(page)).toBeVisible();
  await expect(page.locator('#promptUsername')).toHaveValue('ann');
  await expect(page.locator('#promptPassword')).toHaveValue('pw');
  await expect(prompt(page).getByRole('button', { name: 'Sign in and retry' })).toBeEnabled();
  await page.keyboard.press('Escape');
  await expect(prompt(page)).toBeHidden();
});

// Two downloads from one host ask for a login: each prompt names its own
// file and address, which looked the same before. A download the page does
// not list is named by its address's last part.
test('each prompt names the file and the address it asks for', async ({ page }) => {
  await seedStorage(
    page,
    storedLists([
      record('d1', 'failed', { filename: 'Season 1.mkv', url: 'https://media.example.com/s1/ep.mkv' }),
      record('d2', 'failed', { filename: 'Season 2.mkv', url: 'https://media.example.com/s2/ep.mkv' }),
    ]),
  );
  await openPage(page);
  await emit(page, 'credential-required', request('media.example.com', 'https://media.example.com/s1/ep.mkv', 'd1'));
  await emit(page, 'credential-required', request('media.example.com', 'https://media.example.com/s2/ep.mkv', 'd2'));
  await emit(page, 'credential-required', request('media.example.com', 'https://media.example.com/extra/Bonus%20cut.mkv', 'gone'));
  const asked: Array<[string | null, string | null]> = [];
  for (let turn = 0; turn < 3; turn += 1) {
    const card = prompt(page).locator('[data-asking-download]');
    await expect(card).toBeVisible();
    asked.push([await card.locator('[data-asking-name]').textContent(), await card.locator('[data-asking-url]').textContent()]);
    await expect(prompt(page)).toContainText('The server at media.example.com requires a login to download this file.');
    await prompt(page).getByRole('button', { name: 'Cancel' }).click();
    if (turn < 2) await expect(prompt(page).locator('[data-asking-url]')).not.toHaveText(asked[turn][1] ?? '');
  }
  await expect(prompt(page)).toBeHidden();
  expect(asked).toEqual([
    ['Season 1.mkv', 'https://media.example.com/s1/ep.mkv'],
    ['Season 2.mkv', 'https://media.example.com/s2/ep.mkv'],
    ['Bonus cut.mkv', 'https://media.example.com/extra/Bonus%20cut.mkv'],
  ]);
});

// The prompt in every language and theme, with a name and an address too
// long for it.
matrixTest('the login prompt names its file and address', async ({ page }) => {
  const url = 'https://media.example.com/archive/2026/lectures/introduction-to-distributed-systems-part-one.mkv';
  await seedStorage(page, storedLists([record('d1', 'failed', { filename: 'Introduction to distributed systems, part one (lecture recording).mkv', url })]));
  await page.goto('/');
  await startedUp(page);
  await emit(page, 'credential-required', request('media.example.com', url, 'd1'));
  await expect(page.locator('[data-dialog=credential-prompt] [data-asking-download]')).toBeVisible();
  await settled(page);
  await noRawKeys(page);
  await shoot(page, 'credential-prompt-file', { fullPage: false });
});
