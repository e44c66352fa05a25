import { expect, test, type Page } from '../support/test';
import { withShell } from '../support/e2e';
import type { FakeBridgeConfig } from '../support/fakeBridge';
import { callsNamed, emit, NIL, SETTLED_AFTER_MS } from '../support/pageData';
import { slack } from '../support/slowdown';

const dialog = (page: Page) => page.getByRole('dialog', { name: 'Batch import' });
const links = (page: Page) => dialog(page).getByLabel('Links');
const probed = async (page: Page) => (await callsNamed(page, 'probe_links')).map((c) => (c.args.urls as string[])[0]);
const U = (n: number) => `https://a.example/file${n}.zip`;

async function openDialog(page: Page, config: FakeBridgeConfig = {}) {
  await withShell(page, config);
  await page.goto('/');
  await expect(page.locator('[data-header-bar]')).toBeVisible();
  await expect.poll(async () => (await callsNamed(page, 'get_credentials')).length > 0).toBe(true);
  await page.keyboard.press('Control+Shift+I');
  await expect(dialog(page)).toBeVisible();
}

async function review(page: Page, urls: string[]) {
  await links(page).fill(urls.join('\n'));
  await dialog(page).getByRole('button', { name: 'Review' }).click();
}

/** A probe that answers after `ms` (the second call after `secondMs`), logging each call and answer in order. */
const loggedProbe = (ms: number, secondMs = ms, sizes: Record<string, unknown> = {}) => ({
  fn: `(a) => {
    const w = window; const url = a.urls[0];
    w.__calls = (w.__calls || 0) + 1;
    const wait = w.__calls === 2 ? ${secondMs} : ${ms};
    (w.__probeLog ||= []).push('call ' + url);
    return new Promise((resolve) => setTimeout(() => {
      w.__probeLog.push('answer ' + url);
      const extra = (${JSON.stringify(sizes)})[url] || {};
      resolve([Object.assign({ url, final_url: null, filename: url.split('/').pop(), size: 10, content_type: null, resumable: true, error: null, requires_auth: false }, extra)]);
    }, wait));
  }`,
});
const probeLog = (page: Page) => page.evaluate(() => (window as unknown as { __probeLog?: string[] }).__probeLog ?? []);

test('opens empty: "Found 0 URL(s)" and Review disabled; one link three times counts once', async ({ page }) => {
  await openDialog(page);
  await expect(dialog(page)).toContainText('Found 0 URL(s)');
  await expect(dialog(page).getByRole('button', { name: 'Review' })).toBeDisabled();
  await links(page).fill(`see ${U(1)}\n${U(1)} and ${U(1)}`);
  await expect(dialog(page)).toContainText('Found 1 URL(s)');
  await dialog(page).getByRole('button', { name: 'Review' }).click();
  await expect(dialog(page).getByRole('option')).toHaveCount(1);
  await page.keyboard.press('Escape');
  await expect(dialog(page)).toBeHidden();
});

test('probes go one at a time: each call waits for the previous answer', async ({ page }) => {
  await openDialog(page, { answers: { probe_links: loggedProbe(150) } });
  await review(page, [U(1), U(2), U(3)]);
  await expect.poll(() => probeLog(page)).toEqual([
    `call ${U(1)}`, `answer ${U(1)}`, `call ${U(2)}`, `answer ${U(2)}`, `call ${U(3)}`, `answer ${U(3)}`,
  ]);
});

test('"Check again" during a sequence stops it and restarts from the top', async ({ page }) => {
  await openDialog(page, { answers: { probe_links: loggedProbe(100, 60_000) } });
  await review(page, [U(1), U(2), U(3)]);
  await expect.poll(() => probed(page)).toEqual([U(1), U(2)]);
  await dialog(page).getByRole('button', { name: 'Check again' }).click();
  await expect.poll(() => probed(page), { timeout: slack(15_000) }).toEqual([U(1), U(2), U(1), U(2), U(3)]);
  await expect(dialog(page).locator('svg.animate-spin')).toHaveCount(0);
});

test('a link the probe says needs a login stays ticked and says so, or that its saved login will be used; the others say nothing', async ({ page }) => {
  const locked = 'https://a.example/private/report.pdf';
  const signed = 'https://cdn.files.example/private/report.pdf';
  const login = { id: 'l1', domain: 'files.example', protocol: 'https', username: 'ann', password: '', enabled: true, created_at: '2026-01-01T00:00:00Z', last_used_at: null, notes: null };
  const needs = { requires_auth: true };
  await openDialog(page, { answers: { get_credentials: { value: [login] }, probe_links: loggedProbe(10, 10, { [locked]: needs, [signed]: needs }) } });
  await review(page, [U(1), locked, signed]);
  const hint = (url: string) => dialog(page).locator(`[data-url="${url}"] [data-login-hint]`);
  await expect(hint(locked)).toHaveText('Login required');
  await expect(hint(locked)).toHaveAttribute('title', /Settings → Saved logins/);
  await expect(hint(signed)).toHaveText('Saved login will be used');
  await expect(hint(signed)).toHaveAttribute('title', /files\.example/);
  await expect(dialog(page).locator(`[data-url="${locked}"]`)).toHaveAttribute('aria-selected', 'true');
  await expect(dialog(page).locator(`[data-url="${U(1)}"]`)).toContainText('file1.zip');
  await expect(dialog(page).locator('[data-login-hint]')).toHaveCount(2);
});

test('in Arabic each name stands beside its checkbox, whichever way it reads', async ({ page }) => {
  await withShell(page, { settings: { language: 'ar' } });
  await page.goto('/');
  await expect.poll(async () => (await callsNamed(page, 'get_credentials')).length > 0).toBe(true);
  await page.keyboard.press('Control+Shift+I');
  const review = page.getByRole('dialog');
  await review.getByRole('textbox').first().fill([U(1), 'https://a.example/\u0645\u0644\u0641.zip'].join('\n'));
  await review.getByRole('button', { name: 'مراجعة' }).click();
  await expect(review.getByRole('option')).toHaveCount(2);
  for (const option of await review.getByRole('option').all()) {
    const box = (await option.getByRole('checkbox').boundingBox())!;
    // Where the name's letters stand, not its box: the checkbox at the row's right, the letters just left of it.
    const letters = await option.locator('span[dir="auto"]').first().evaluate((el) => {
      const range = document.createRange();
      range.selectNodeContents(el);
      return range.getBoundingClientRect().right;
    });
    expect(box.x - letters).toBeLessThan(40);
  }
});

test('removing an entry while its probe runs drops the answer and goes on', async ({ page }) => {
  await openDialog(page, { answers: { probe_links: loggedProbe(100, 4000) } });
  await review(page, [U(1), U(2), U(3)]);
  await expect.poll(() => probed(page)).toEqual([U(1), U(2)]);
  await dialog(page).locator(`[data-url="${U(2)}"]`).getByRole('button', { name: 'Remove' }).click();
  await expect.poll(() => probed(page)).toEqual([U(1), U(2), U(3)]);
  await expect(dialog(page).getByRole('option')).toHaveText([/file1\.zip/, /file3\.zip/]);
});

test('with Hide HTML on, HTML entries are neither counted nor sent; start_immediately follows its switch', async ({ page }) => {
  await openDialog(page);
  await review(page, [U(1), 'https://a.example/docs/', 'https://a.example/page.html']);
  await expect(dialog(page).locator('[data-selected-count]')).toContainText('3 selected');
  await dialog(page).getByRole('switch', { name: 'Hide HTML' }).click();
  await expect(dialog(page).locator('[data-selected-count]')).toContainText('1 selected');
  await dialog(page).getByRole('switch', { name: 'Start immediately' }).click();
  await dialog(page).getByRole('button', { name: 'Add 1' }).click();
  await expect(page.getByText('Added and started 1 downloads')).toBeVisible();
  await expect(dialog(page)).toBeHidden();
  const [batch] = await callsNamed(page, 'add_downloads_batch');
  expect(batch.args).toEqual({
    downloads: [{ url: U(1), probed_info: { filename: 'file1.zip' } }],
    destination: '/home/tester/Downloads/Velmora Downloader',
    queue_id: NIL,
    start_immediately: true,
  });
});

test('a rejected add keeps the dialog open with its list', async ({ page }) => {
  await openDialog(page, { answers: { add_downloads_batch: { error: 'bad arguments' } } });
  await review(page, [U(1), U(2)]);
  await dialog(page).getByRole('button', { name: 'Add 2' }).click();
  await expect(page.getByText('Could not add the downloads')).toBeVisible();
  await expect(dialog(page).getByRole('option')).toHaveCount(2);
  await expect(dialog(page).getByRole('button', { name: 'Add 2' })).toBeEnabled();
});

test('Space and Ctrl+A act on the focused list', async ({ page }) => {
  await openDialog(page);
  await review(page, [U(1), U(2), U(3)]);
  const count = dialog(page).locator('[data-selected-count]');
  await expect(count).toContainText('3 selected');
  await dialog(page).locator('[data-batch-list]').focus();
  await page.keyboard.press('Control+a');
  await expect(count).toContainText('0 selected');
  await page.keyboard.press('Control+a');
  await expect(count).toContainText('3 selected');
  await page.keyboard.press('Space');
  await expect(count).toContainText('0 selected');
  await page.keyboard.press('Space');
  await expect(count).toContainText('1 selected');
});

// Add takes Review's place: a second click of a double click on Review, or
// the next Space, landed on it and added the whole batch. The focus goes
// into the review list, where Space acts on the checks, and Add takes no
// click in its first second.
test('after Review the focus is in the list: a double click on Review and a Space add nothing', async ({ page }) => {
  await page.clock.install({ time: new Date('2026-03-01T10:00:00Z') });
  await openDialog(page);
  await page.clock.pauseAt(new Date('2026-03-01T10:01:00Z'));
  await links(page).fill([U(1), U(2)].join('\n'));
  await page.clock.runFor(SETTLED_AFTER_MS);
  await dialog(page).getByRole('button', { name: 'Review' }).dblclick();
  const list = dialog(page).locator('[data-batch-list]');
  await expect(list).toBeFocused();
  await expect(dialog(page).getByRole('option')).toHaveCount(2);
  await page.keyboard.press('Space');
  await expect(dialog(page).locator('[data-selected-count]')).toContainText('0 selected');
  await page.clock.runFor(SETTLED_AFTER_MS);
  await expect(list).toBeFocused();
  expect(await callsNamed(page, 'add_downloads_batch')).toEqual([]);
  await expect(dialog(page)).toBeVisible();
});

// "Download all links" from the browser: each link's probe and download carry
// its own Cookie and the page's address, also after the list was edited.
test('a browser batch sends each link with its Cookie and the page as Referer', async ({ page }) => {
  await openDialog(page);
  await page.keyboard.press('Escape');
  await emit(page, 'show-batch-download-dialog', { urls: [U(1), U(2)], cookies: ['s=1', null], referrer: 'https://a.example/list' });
  await expect(dialog(page).getByRole('option')).toHaveCount(2);
  await expect
    .poll(async () => (await callsNamed(page, 'probe_links')).map((c) => c.args))
    .toEqual([
      { urls: [U(1)], referrer: 'https://a.example/list', cookies: 's=1' },
      { urls: [U(2)], referrer: 'https://a.example/list' },
    ]);
  await dialog(page).getByRole('button', { name: 'Add 2' }).click();
  await expect(dialog(page)).toBeHidden();
  const [batch] = await callsNamed(page, 'add_downloads_batch');
  expect(batch.args.downloads).toEqual([
    { url: U(1), probed_info: { filename: 'file1.zip' }, cookies: 's=1', referrer: 'https://a.example/list' },
    { url: U(2), probed_info: { filename: 'file2.zip' }, referrer: 'https://a.example/list' },
  ]);
});

// The dialog plays its way out after the add: its Add button must not come
// back enabled meanwhile, where one more click would add the batch again.
test('the Add button stays disabled from the click until the dialog is gone', async ({ page }) => {
  await openDialog(page, {
    answers: { add_downloads_batch: { fn: '(a) => new Promise((resolve) => setTimeout(() => resolve([]), 300))' } },
  });
  await review(page, [U(1), U(2)]);
  const add = dialog(page).getByRole('button', { name: 'Add 2' });
  await expect(add).toBeEnabled();
  // Every state the footer's buttons take until the dialog leaves the document.
  await page.evaluate(() => {
    const seen: string[] = ((window as unknown as { __addStates: string[] }).__addStates = []);
    const footer = document.querySelector('[data-dialog="batch-import"] [data-dialog-actions]')!;
    const note = () => {
      if (!footer.isConnected) return;
      const last = footer.querySelector('button:last-child') as HTMLButtonElement;
      seen.push(`${last.disabled ? 'disabled' : 'enabled'} ${last.textContent}`);
    };
    new MutationObserver(note).observe(footer, { subtree: true, childList: true, attributes: true, characterData: true });
  });
  await add.click();
  await expect(dialog(page)).toBeHidden();
  const states = await page.evaluate(() => (window as unknown as { __addStates: string[] }).__addStates);
  expect(states.length).toBeGreaterThan(0);
  expect(states.filter((state) => state.startsWith('enabled'))).toEqual([]);
  expect(await callsNamed(page, 'add_downloads_batch')).toHaveLength(1);
});

// The shell shows the page's tooltips and changes one only when the pointer
// moves: a dialog that closes on its own under a resting pointer asks it to
// withdraw the tooltip, once the dialog has closed.
test('a dialog that closes on its own asks the shell to withdraw its tooltip', async ({ page }) => {
  await openDialog(page);
  await review(page, [U(1)]);
  await page.locator(`[data-url="${U(1)}"] [title]`).first().hover();
  expect(await callsNamed(page, 'event:emit')).toEqual([]);
  await dialog(page).getByRole('button', { name: 'Add 1' }).click();
  await expect(dialog(page)).toBeHidden();
  await expect
    .poll(async () => (await callsNamed(page, 'event:emit')).map((c) => c.args))
    .toEqual([{ event: 'withdraw-tooltip', payload: null }]);
});
