import { expect, test, type Page } from '../support/test';
import { slack } from '../support/slowdown';
import { matrixTest, noRawKeys, seedStorage, settled, shoot, startedUp, withShell } from '../support/e2e';
import type { FakeBridgeConfig } from '../support/fakeBridge';
import { callsNamed, emit, NIL, QUEUE_B, queueRecord, savedLogin, SETTLED_AFTER_MS } from '../support/pageData';

const FOLDER = '/home/tester/Downloads/Velmora Downloader';
const dialog = (page: Page) => page.getByRole('dialog', { name: 'New download' });
const urlField = (page: Page) => dialog(page).getByLabel('URL', { exact: true });
const probedUrls = async (page: Page) => (await callsNamed(page, 'probe_links')).map((c) => c.args.urls);

async function openPage(page: Page, config: FakeBridgeConfig = {}, storage: Record<string, string> = {}) {
  await withShell(page, config);
  await seedStorage(page, storage);
  await page.goto('/');
  await expect(page.locator('[data-header-bar]')).toBeVisible();
  await expect.poll(async () => (await callsNamed(page, 'get_credentials')).length > 0).toBe(true);
}

async function openDialog(page: Page) {
  await page.keyboard.press('Control+n');
  await expect(dialog(page)).toBeVisible();
  await expect(dialog(page).getByLabel('Save to')).toHaveValue(FOLDER);
}

/** The dialog opened with the page's clock paused: its timers run only as the check moves the clock on. */
async function openDialogOnPausedClock(page: Page) {
  await page.clock.install({ time: new Date('2026-03-01T10:00:00Z') });
  await openPage(page);
  await page.clock.pauseAt(new Date('2026-03-01T10:01:00Z'));
  await page.keyboard.press('Control+n');
  await expect(dialog(page)).toBeVisible();
}

const PROBE_BASE = { final_url: null, size: null, content_type: null, resumable: true, error: null, requires_auth: false };
const probeAnswer = (result: Record<string, unknown>) => ({
  fn: `(a) => a.urls.map((url) => Object.assign({ url }, ${JSON.stringify(PROBE_BASE)}, ${JSON.stringify(result)}))`,
});

test('Ctrl+N opens the empty dialog: both add buttons disabled, the destination filled', async ({ page }) => {
  await openPage(page);
  await openDialog(page);
  await expect(dialog(page)).toContainText('Enter the URL of the file to download.');
  await expect(dialog(page).getByRole('button', { name: 'Download later' })).toBeDisabled();
  await expect(dialog(page).getByRole('button', { name: 'Start download' })).toBeDisabled();
  await page.keyboard.press('Escape');
  await expect(dialog(page)).toBeHidden();
});

for (const [what, address] of [
  ['the server refuses', 'https://a.example/missing.zip'],
  ['that is no address', 'files.example/setup.exe'],
] as const) {
  test(`an address ${what}: neither Start nor Download later takes it until it is mended`, async ({ page }) => {
    const answer = `(a) => a.urls.map((url) => Object.assign({ url }, ${JSON.stringify(PROBE_BASE)},
      !url.startsWith('https://') ? { filename: 'unknown', error: 'Invalid URL: ' + url }
        : url.includes('missing') ? { filename: 'unknown', error: 'Server error: 404 - Not Found' } : { filename: 'found.zip', size: 5000 }))`;
    await openPage(page, { answers: { probe_links: { fn: answer } } });
    await openDialog(page);
    await urlField(page).fill(address);
    await expect(dialog(page).getByRole('alert')).toContainText(address.startsWith('https://') ? 'Server error: 404' : 'Invalid URL');
    await expect(dialog(page).getByRole('button', { name: 'Start download' })).toBeDisabled();
    await expect(dialog(page).getByRole('button', { name: 'Download later' })).toBeDisabled();
    // The person mends the address: the new answer lets the download start, now or later.
    await urlField(page).fill('https://a.example/found.zip');
    await expect(dialog(page).locator('[data-shown-name]')).toHaveText('found.zip');
    await expect(dialog(page).getByRole('button', { name: 'Start download' })).toBeEnabled();
    await expect(dialog(page).getByRole('button', { name: 'Download later' })).toBeEnabled();
  });
}

test('typing probes once 500 ms after the last change, for the final address', async ({ page }) => {
  await openDialogOnPausedClock(page);
  await urlField(page).fill('https://a.example/one.zip');
  await page.clock.runFor(499);
  expect(await probedUrls(page)).toEqual([]);
  await page.clock.runFor(2);
  await expect.poll(() => probedUrls(page)).toEqual([['https://a.example/one.zip']]);
  await urlField(page).fill('https://a.example/two.zip');
  await page.clock.runFor(300);
  await urlField(page).fill('https://a.example/three.zip');
  await page.clock.runFor(499);
  expect(await probedUrls(page)).toEqual([['https://a.example/one.zip']]);
  await page.clock.runFor(2);
  await expect.poll(() => probedUrls(page)).toEqual([['https://a.example/one.zip'], ['https://a.example/three.zip']]);
  await expect(dialog(page).locator('[data-shown-name]')).toHaveText('three.zip');
});

test('a changed address drops the earlier card at once; Start meanwhile sends nothing probed', async ({ page }) => {
  // The second address's probe takes its time, as a slow server's would.
  const answer = `(a) => {
    const result = (filename, size) => a.urls.map((url) => Object.assign({ url }, ${JSON.stringify(PROBE_BASE)}, { filename, size }));
    if (a.urls[0].includes('slow')) return new Promise((done) => setTimeout(() => done(result('slow.iso', 9000)), 60000));
    return result('first.zip', 5000);
  }`;
  await openPage(page, { answers: { probe_links: { fn: answer } } });
  await emit(page, 'show-new-download-dialog', { url: 'https://a.example/first.zip' });
  await expect(dialog(page).locator('[data-shown-name]')).toHaveText('first.zip');
  await expect(dialog(page).locator('[data-file-size]')).toHaveText('4.88 KB');
  await urlField(page).fill('https://b.example/slow.iso');
  // Before the probe even starts, nothing of the first address is left.
  await expect(dialog(page).locator('[data-shown-name]')).toBeHidden();
  await expect.poll(() => probedUrls(page)).toEqual([['https://a.example/first.zip'], ['https://b.example/slow.iso']]);
  await dialog(page).getByRole('button', { name: 'Start download' }).click();
  await expect.poll(async () => (await callsNamed(page, 'add_download')).map((c) => c.args)).toEqual([
    { url: 'https://b.example/slow.iso', destination: `${FOLDER}/Archives`, queue_id: NIL, category_id: '00000000-0000-0000-0000-000000000005', start_later: false },
  ]);
});

// A busy window can hand the page a click before the last keys typed ahead
// of it: Start goes with the address once it has settled, not as it stood
// at the click, and an address that changes again keeps it waiting.
test('Start sends the address the user finished typing, also when the click came before the last keys', async ({ page }) => {
  await openDialogOnPausedClock(page);
  await expect(dialog(page).getByLabel('Save to')).toHaveValue(FOLDER);
  await urlField(page).fill('https://a.example/fi');
  // The address's card took its place under the field and moved the buttons.
  await page.clock.runFor(SETTLED_AFTER_MS);
  await dialog(page).getByRole('button', { name: 'Start download' }).click();
  // The keys that come after the click still land in the field.
  await expect(urlField(page)).toBeFocused();
  await page.keyboard.type('le.z');
  await page.clock.runFor(100);
  await page.keyboard.type('ip');
  await page.clock.runFor(149);
  expect(await callsNamed(page, 'add_download')).toEqual([]);
  await page.clock.runFor(2);
  await expect.poll(async () => (await callsNamed(page, 'add_download')).map((c) => c.args.url)).toEqual(['https://a.example/file.zip']);
  await expect(dialog(page)).toBeHidden();
  // No probe had answered for it: nothing probed goes with it.
  expect((await callsNamed(page, 'add_download'))[0].args).not.toHaveProperty('probed_info');
});

// A person pastes an address and presses Enter: the download starts as with
// Start, though Start itself still takes no click for a second, moved by the
// address's card. An Enter in the dialog's first second starts nothing.
test('Enter in the address field starts as Start does, also at once after a paste', async ({ page }) => {
  await openDialogOnPausedClock(page);
  await expect(dialog(page).getByLabel('Save to')).toHaveValue(FOLDER);
  await urlField(page).fill('https://a.example/early.zip');
  await urlField(page).press('Enter');
  await page.clock.runFor(SETTLED_AFTER_MS);
  expect(await callsNamed(page, 'add_download')).toEqual([]);

  await urlField(page).fill('');
  await page.clock.runFor(SETTLED_AFTER_MS);
  await urlField(page).fill('https://a.example/file.zip');
  const start = dialog(page).getByRole('button', { name: 'Start download' });
  await expect(start).toHaveAttribute('data-settling', '');
  await urlField(page).press('Enter');
  await page.clock.runFor(151);
  await expect.poll(async () => (await callsNamed(page, 'add_download')).map((c) => c.args)).toEqual([
    { url: 'https://a.example/file.zip', destination: `${FOLDER}/Archives`, queue_id: NIL, category_id: '00000000-0000-0000-0000-000000000005', start_later: false },
  ]);
  await expect(dialog(page)).toBeHidden();
});

// Its name is the one the engine saves it under, from its address.
test('a streaming address shows no byte size: the playlist\'s own is not the video\'s', async ({ page }) => {
  await openPage(page, { answers: { probe_links: probeAnswer({ filename: 'playlist.m3u8', size: 393 }) } });
  await emit(page, 'show-new-download-dialog', { url: 'https://cdn.example/v/playlist.m3u8' });
  await expect(dialog(page).locator('[data-shown-name]')).toHaveText('v.mp4');
  await expect(dialog(page).locator('[data-file-size]')).toHaveText('—');
  await dialog(page).getByRole('button', { name: 'Start download' }).click();
  await expect.poll(async () => (await callsNamed(page, 'add_download')).map((c) => c.args.probed_info)).toEqual([{ filename: 'v.mp4' }]);
});

test('a hand-over of the same address after closing probes it again', async ({ page }) => {
  await openPage(page);
  const url = 'https://a.example/same.zip';
  await emit(page, 'show-new-download-dialog', { url });
  await expect(urlField(page)).toHaveValue(url);
  await expect.poll(() => probedUrls(page)).toEqual([[url]]);
  await page.keyboard.press('Escape');
  await emit(page, 'show-new-download-dialog', { url });
  await expect.poll(() => probedUrls(page)).toEqual([[url], [url]]);
});

test('a hand-over while the dialog fades out reopens it above its backdrop, and clicks reach it', async ({ page }) => {
  const namedAfterUrl = `(a) => a.urls.map((url) => Object.assign({ url }, ${JSON.stringify(PROBE_BASE)}, { filename: url.split('/').pop() }))`;
  await openPage(page, { answers: { probe_links: { fn: namedAfterUrl } } });
  await openDialog(page);
  const content = page.locator('[data-dialog="new-download"]');
  // The backdrop fades out faster than the dialog: the dialog's fade-out is
  // held, so the link lands after the backdrop has gone and before the
  // dialog has, whatever the machine's speed.
  await content.evaluate((el) => {
    new MutationObserver((_, observer) => {
      if (el.getAttribute('data-state') !== 'closed') return;
      el.getAnimations().forEach((a) => a.pause());
      observer.disconnect();
    }).observe(el, { attributes: true, attributeFilter: ['data-state'] });
  });
  await page.keyboard.press('Escape');
  await expect(content).toHaveAttribute('data-state', 'closed');
  await expect(page.locator('[data-dialog-overlay]')).toHaveCount(0);
  await emit(page, 'show-new-download-dialog', { url: 'https://a.example/late.zip' });
  await expect(content).toHaveAttribute('data-state', 'open');
  await expect(content.locator('[data-shown-name]')).toHaveText('late.zip');
  await content.evaluate((el) => Promise.all(el.getAnimations().map((a) => a.finished)));
  const rename = content.getByRole('button', { name: 'Rename' });
  const hit = await rename.evaluate((el) => {
    const box = el.getBoundingClientRect();
    const top = document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2);
    return { inside: el.contains(top), top: top?.outerHTML.slice(0, 80) };
  });
  expect(hit.inside, `the top element at Rename is ${hit.top}`).toBe(true);
  await rename.click();
  await content.locator('#newDownloadFileName').fill('renamed.zip');
  await content.getByRole('button', { name: 'Start download' }).click();
  await expect.poll(async () => (await callsNamed(page, 'add_download')).map((c) => c.args.url)).toEqual(['https://a.example/late.zip']);
});

// A login the download will send (the engine's own choice, as the batch
// review tells it) is named as such; the banner told the user to add a
// login they already had, and its button opened Settings on Downloads.
test.describe('an address that asks for a login', () => {
  const address = 'https://files.example.com/secret.pdf';
  const rows = [
    { name: 'without a saved login: the banner asks for one', logins: [], kind: '', says: 'Login required', hint: /Add it in Settings → Saved logins/ },
    { name: 'with a saved login for its site: it will be used', logins: [savedLogin()], kind: 'saved', says: 'Saved login will be used', hint: /the saved login for \u2066files\.example\.com\u2069 signs it in/ },
    { name: 'with one for a parent domain: it will be used', logins: [savedLogin({ domain: '*.example.com' })], kind: 'saved', says: 'Saved login will be used', hint: /signs it in/ },
    { name: 'with a disabled one: the banner asks for one', logins: [savedLogin({ enabled: false })], kind: '', says: 'Login required', hint: /Add it in Settings/ },
    { name: 'with one for plain http only: the banner asks for one', logins: [savedLogin({ protocol: 'http' })], kind: '', says: 'Login required', hint: /Add it in Settings/ },
  ];
  for (const row of rows) {
    test(`${row.name}; "Saved logins" opens Settings on that tab and leaves the dialog open`, async ({ page }) => {
      await openPage(page, {
        answers: {
          probe_links: probeAnswer({ requires_auth: true, filename: 'secret.pdf' }),
          get_credentials: { value: row.logins },
        },
      });
      await emit(page, 'show-new-download-dialog', { url: address });
      const banner = dialog(page).locator('[data-login-banner]');
      await expect(banner).toHaveAttribute('data-login-banner', row.kind);
      await expect(dialog(page).locator('[data-probe-status]')).toHaveAttribute('data-probe-status', row.kind === 'saved' ? 'found' : 'login');
      await expect(banner.locator('p').first()).toHaveText(row.says);
      await expect(banner.locator('p').nth(1)).toHaveText(row.hint);
      await banner.getByRole('button', { name: 'Saved logins' }).click();
      // Settings opens above it (and hides it from the accessibility tree while
      // it is up); closing Settings shows the new-download dialog still open.
      const settings = page.getByRole('dialog', { name: 'Settings' });
      await expect(settings).toBeVisible();
      await expect(settings.getByTestId('settings-tab-title')).toHaveText('Saved logins');
      await page.keyboard.press('Escape');
      await expect(settings).toBeHidden();
      await expect(dialog(page)).toBeVisible();
      await expect(urlField(page)).toHaveValue(address);
    });
  }
});

// The banner in every language and theme, with and without a saved login.
matrixTest(
  'the login banner names a saved login, or asks for one',
  async ({ page }) => {
    await page.goto('/');
    await startedUp(page);
    const shown = page.locator('[data-dialog=new-download]');
    for (const [address, kind, name] of [
      ['https://files.example.com/secret.pdf', 'saved', 'new-download-login-saved'],
      ['https://other.example/members/video.mp4', '', 'new-download-login-missing'],
    ] as const) {
      await emit(page, 'show-new-download-dialog', { url: address });
      // Its own probe answered: the file card shows again.
      await expect(shown.locator('[data-file-card]')).toBeVisible();
      await expect(shown.locator('[data-login-banner]')).toHaveAttribute('data-login-banner', kind);
      await expect(shown.locator('[data-probe-status]')).toHaveAttribute('data-probe-status', kind === 'saved' ? 'found' : 'login');
      await settled(page);
      await noRawKeys(page);
      await shoot(page, name, { fullPage: false });
      await page.keyboard.press('Escape');
      await expect(shown).toBeHidden();
    }
  },
  { answers: { probe_links: probeAnswer({ requires_auth: true, filename: 'secret.pdf', size: 48_000 }), get_credentials: { value: [savedLogin()] } } },
);

test('a detected category moves the destination until the user types; then the remember switch shows', async ({ page }) => {
  await openPage(page, { answers: { probe_links: probeAnswer({ filename: 'song.mp3', size: 1572864 }) } });
  await emit(page, 'show-new-download-dialog', { url: 'https://a.example/song.mp3' });
  await expect(dialog(page).getByLabel('Save to')).toHaveValue(`${FOLDER}/Music`);
  await expect(dialog(page)).toContainText('1.50 MB');
  await expect(dialog(page).getByText('(detected)')).toBeVisible();
  await expect(dialog(page).getByText('Remember this path for Music')).toBeHidden();
  await dialog(page).getByLabel('Save to').fill('/data/music');
  await expect(dialog(page).getByText('Remember this path for Music')).toBeVisible();
});

test('a category picked by hand is not "(detected)" and stays; another address detects again what the user did not pick', async ({ page }) => {
  const answer = `(a) => a.urls.map((url) => Object.assign({ url }, ${JSON.stringify(PROBE_BASE)}, { filename: url.split('/').pop(), size: 4096 }))`;
  await openPage(page, { answers: { probe_links: { fn: answer } } });
  await emit(page, 'show-new-download-dialog', { url: 'https://a.example/song.mp3' });
  const saveTo = dialog(page).getByLabel('Save to');
  await expect(saveTo).toHaveValue(`${FOLDER}/Music`);
  await expect(dialog(page).getByText('(detected)')).toBeVisible();
  // Another kind of file: its own category and folder, not the song's.
  await urlField(page).fill('https://a.example/tools.zip');
  await expect(saveTo).toHaveValue(`${FOLDER}/Archives`);
  await expect(dialog(page).locator('#newDownloadCategory')).toContainText('Archives');
  // A file no category takes: none, and the default folder.
  await urlField(page).fill('https://a.example/notes.xyz');
  await expect(saveTo).toHaveValue(FOLDER);
  await expect(dialog(page).getByText('(detected)')).toBeHidden();
  // Chosen by hand: no "(detected)", and a new address keeps the choice.
  await dialog(page).locator('#newDownloadCategory').click();
  await page.getByRole('option', { name: 'Music' }).click();
  await expect(saveTo).toHaveValue(`${FOLDER}/Music`);
  await expect(dialog(page).getByText('(detected)')).toBeHidden();
  await urlField(page).fill('https://a.example/other.zip');
  await expect(dialog(page).locator('[data-shown-name]')).toHaveText('other.zip');
  await expect(dialog(page).locator('#newDownloadCategory')).toContainText('Music');
  await expect(saveTo).toHaveValue(`${FOLDER}/Music`);
  await expect(dialog(page).getByText('(detected)')).toBeHidden();
});

test('"Download later" sends start_later and keeps a queued placeholder until the answer', async ({ page }) => {
  const engineRecord = { id: 'engine-id', url: 'https://a.example/later.zip', filename: 'later.zip', status: 'queued', queue_id: NIL };
  await openPage(page, { answers: { add_download: { delay: 1500, then: { value: engineRecord } } } });
  await emit(page, 'show-new-download-dialog', { url: 'https://a.example/later.zip' });
  await expect(dialog(page).locator('[data-shown-name]')).toHaveText('later.zip');
  await dialog(page).getByRole('button', { name: 'Download later' }).click();
  await expect(dialog(page)).toBeHidden();
  await expect(page.getByText('Download added to the queue')).toBeVisible();
  const stored = () =>
    page.evaluate(() =>
      (JSON.parse(localStorage.getItem('velmora-downloads')!).state.downloads as Array<[string, { status: string; filename: string }]>).map(
        ([, d]) => [d.filename, d.status],
      ),
    );
  expect(await stored()).toEqual([['later.zip', 'queued']]);
  const [add] = await callsNamed(page, 'add_download');
  expect(add.args).toEqual({
    url: 'https://a.example/later.zip',
    destination: `${FOLDER}/Archives`,
    queue_id: NIL,
    category_id: '00000000-0000-0000-0000-000000000005',
    probed_info: { filename: 'later.zip' },
    start_later: true,
  });
  // With no DownloadAdded event, the answered record still replaces the placeholder.
  const storedIds = () =>
    page.evaluate(() => (JSON.parse(localStorage.getItem('velmora-downloads')!).state.downloads as Array<[string]>).map(([id]) => id));
  await expect.poll(storedIds).toEqual(['engine-id']);
});

// The refusal comes after the dialog has closed: once it has gone, or while
// it still fades out (a busy machine), or while the next hand-over's dialog
// stands open, which it does not answer. Each time it ends as a toast.
for (const when of ['after the dialog has gone', 'while the dialog fades out', "over the next hand-over's dialog"] as const) {
  test(`a rejected add removes the placeholder and shows the engine text, refused ${when}`, async ({ page }) => {
    const refusal = { error: 'Invalid URL: nope' };
    await openPage(page, { answers: { add_download: when === "over the next hand-over's dialog" ? { delay: 300, then: refusal } : refusal } });
    if (when === 'while the dialog fades out') {
      await page.addStyleTag({ content: '[role="dialog"][data-state="closed"], [data-dialog-overlay][data-state="closed"] { animation-duration: 3s !important; }' });
    }
    await emit(page, 'show-new-download-dialog', { url: 'https://a.example/x.zip' });
    await expect(urlField(page)).toHaveValue('https://a.example/x.zip');
    if (when === "over the next hand-over's dialog") await emit(page, 'show-new-download-dialog', { url: 'https://a.example/next.zip' });
    await dialog(page).getByRole('button', { name: 'Start download' }).click();
    const stored = () => page.evaluate(() => JSON.parse(localStorage.getItem('velmora-downloads')!).state.downloads.length);
    // The placeholder goes when the refusal comes.
    await expect.poll(stored).toBe(0);
    if (when === "over the next hand-over's dialog") {
      await expect(urlField(page)).toHaveValue('https://a.example/next.zip');
      await expect(dialog(page).locator('[data-dialog-notice]')).toHaveCount(0);
      await page.keyboard.press('Escape');
    }
    const toast = page.locator('[data-sonner-toast]').filter({ hasText: 'Could not add the download' });
    await expect(toast).toBeVisible();
    await expect(toast).toContainText('Invalid URL: nope');
  });
}

test('a hand-over arriving while one is open waits, then shows with its own address, cookies and media description', async ({ page }) => {
  await openPage(page);
  await emit(page, 'show-new-download-dialog', { url: 'https://a.example/first.m3u8', cookies: 'a=1', media_protocol: 'hls', media_master_url: 'https://a.example/first.m3u8' });
  await expect(urlField(page)).toHaveValue('https://a.example/first.m3u8');
  await emit(page, 'show-new-download-dialog', { url: 'https://b.example/second.zip', cookies: 'b=2', media_protocol: 'direct' });
  await expect(urlField(page)).toHaveValue('https://a.example/first.m3u8');
  await page.keyboard.press('Escape');
  await expect(urlField(page)).toHaveValue('https://b.example/second.zip');
  await dialog(page).getByRole('button', { name: 'Start download' }).click();
  await expect.poll(async () => (await callsNamed(page, 'add_download')).map((c) => [c.args.url, c.args.cookies])).toEqual([
    ['https://b.example/second.zip', 'b=2'],
  ]);
  expect(await callsNamed(page, 'start_media_download')).toEqual([]);
});

test('an hls hand-over goes to start_media_download with the title-made name, in the extension of the file it becomes, and the folder, queue and category the dialog shows', async ({ page }) => {
  await openPage(page, { answers: { probe_links: probeAnswer({ filename: 'playlist.m3u8' }) } });
  await emit(page, 'show-new-download-dialog', {
    url: 'https://cdn.example/v/720.m3u8',
    media_protocol: 'hls',
    media_master_url: 'https://cdn.example/v/master.m3u8',
    media_page_title: 'A/B: C?',
    variant_index: 2,
  });
  await expect(dialog(page).locator('[data-shown-name]')).toHaveText('A_B_ C_.mp4');
  await expect(dialog(page).getByLabel('Save to')).toHaveValue(`${FOLDER}/Videos`);
  await dialog(page).getByRole('button', { name: 'Start download' }).click();
  await expect.poll(async () => (await callsNamed(page, 'start_media_download')).map((c) => c.args)).toEqual([
    {
      master_url: 'https://cdn.example/v/master.m3u8',
      protocol: 'hls',
      variant_index: 2,
      filename: 'A_B_ C_.mp4',
      page_title: 'A/B: C?',
      cookies: null,
      referrer: 'https://cdn.example/v/720.m3u8',
      start_later: false,
      // The Videos category the name chose, its folder and the default queue.
      destination: `${FOLDER}/Videos`,
      queue_id: NIL,
      category_id: '00000000-0000-0000-0000-000000000002',
    },
  ]);
  expect(await callsNamed(page, 'add_download')).toEqual([]);
});

for (const [selected, expected] of [
  [QUEUE_B, NIL],
  [null, null],
] as const) {
  test(`the sidebar follows the chosen queue only when one was selected (selected: ${selected ?? 'none'})`, async ({ page }) => {
    const queues = JSON.stringify({
      state: { queues: [[NIL, queueRecord(NIL, 'Default')], [QUEUE_B, queueRecord(QUEUE_B, 'Night', '#ff0000')]], selectedQueueId: selected },
      version: 0,
    });
    await openPage(page, {}, { 'velmora-queues': queues });
    await emit(page, 'show-new-download-dialog', { url: 'https://a.example/q.zip' });
    const queueSelect = dialog(page).getByLabel('Queue');
    await queueSelect.click();
    await page.getByRole('option', { name: 'Default' }).click();
    await dialog(page).getByRole('button', { name: 'Start download' }).click();
    await expect.poll(async () => (await callsNamed(page, 'add_download')).map((c) => c.args.queue_id)).toEqual([NIL]);
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('velmora-queues') ?? 'null')?.state.selectedQueueId ?? null);
    expect(stored).toBe(expected);
  });
}

test('Tab follows the visual order of the dialog', async ({ page }) => {
  await openPage(page, { answers: { probe_links: probeAnswer({ filename: 'song.mp3', size: 2048 }) } });
  await emit(page, 'show-new-download-dialog', { url: 'https://a.example/song.mp3' });
  await expect(dialog(page).getByLabel('Save to')).toHaveValue(`${FOLDER}/Music`);
  await dialog(page).getByLabel('Save to').fill('/data/x');
  await dialog(page).getByRole('button', { name: 'Rename' }).click();
  await urlField(page).focus();
  const order: string[] = [];
  for (let i = 0; i < 12; i += 1) {
    order.push(
      await page.evaluate(() => {
        const el = document.activeElement as HTMLElement;
        return el.id || el.getAttribute('aria-label') || el.textContent?.trim() || el.tagName;
      }),
    );
    await page.keyboard.press('Tab');
  }
  expect(order).toEqual([
    'newDownloadUrl',
    'Paste from clipboard',
    'Less',
    'newDownloadFileName',
    'newDownloadDestination',
    'Browse',
    'newDownloadRememberPath',
    'newDownloadCategory',
    'newDownloadQueue',
    'Cancel',
    'Download later',
    'Start download',
  ]);
});

// A browser that went away never withdraws its hand-over: at the hold's end
// the dialog gives the download back by itself, says for its moment that the
// browser has it, as when the browser withdraws it, then closes and says why,
// in every language and theme.
matrixTest('a hand-over whose hold ran out closes its dialog and says so', async ({ page, lang }) => {
  const start = Date.now();
  await page.clock.install({ time: start });
  await page.clock.pauseAt(start + 60_000);
  await page.goto('/');
  await startedUp(page);
  const id = '6ba7b810-9dad-41d1-80b4-00c04fd430c8';
  await emit(page, 'show-new-download-dialog', {
    url: 'https://files.test/held.bin',
    handover_id: id,
    hold_until: start + 60_000 + 5_000,
  });
  const shown = page.locator('[data-dialog=new-download]');
  await expect(shown).toBeVisible();
  await page.clock.runFor(5_000);
  await expect(shown.locator('[data-hand-over-withdrawn]')).toBeVisible();
  await expect(shown.locator('[data-action=start]')).toBeDisabled();
  await page.clock.runFor(1_000);
  await expect(shown).toBeHidden();
  // The toast shows as the paused clock moves on.
  const toasts = page.locator('[data-sonner-toast]');
  for (let passed = 0; passed < 2000 && (await toasts.count()) === 0; passed += 10) await page.clock.runFor(10);
  await expect(toasts).toHaveCount(1);
  if (lang === 'en') await expect(toasts).toContainText('The download went back to the browser');
  await expect(page.locator('html')).toHaveAttribute('lang', lang);
  await page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished.catch(() => undefined))));
  await noRawKeys(page);
  await shoot(page, 'hand-over-hold-over-toast', { fullPage: false });
  expect((await callsNamed(page, 'settle_hand_over')).map((c) => c.args)).toEqual([{ id, outcome: 'given back' }]);
});

// A stream the engine refuses to start (here a manifest with a segment
// timeline) leaves the dialog as the user set it, with the engine's reason
// under the address, whether the browser's popup or the user's own address
// opened it; the same Start then sends the same choices.
for (const road of ['the popup', 'the window'] as const) {
  test(`a refused stream start from ${road} keeps the dialog open with the reason, the folder, queue and category`, async ({ page }) => {
    // The engine's words; the user reads the reason without its refusal prefix.
    const refusal = 'Invalid operation: DASH segment timelines are not supported';
    const reason = 'DASH segment timelines are not supported';
    const command = road === 'the popup' ? 'start_media_download' : 'add_download';
    const queues = JSON.stringify({
      state: { queues: [[NIL, queueRecord(NIL, 'Default')], [QUEUE_B, queueRecord(QUEUE_B, 'Night', '#ff0000')]], selectedQueueId: null },
      version: 0,
    });
    await openPage(
      page,
      { answers: { probe_links: probeAnswer({ filename: 'stream.mpd' }), [command]: { sequence: [{ error: refusal }, { delay: 0 }] } } },
      { 'velmora-queues': queues },
    );
    const address = 'https://cdn.example/v/stream.mpd';
    if (road === 'the popup') {
      await emit(page, 'show-new-download-dialog', {
        url: address,
        media_protocol: 'dash',
        media_master_url: address,
        media_page_title: 'Harbour',
        variant_index: 0,
      });
    } else {
      await openDialog(page);
      await urlField(page).fill(address);
    }
    await expect(dialog(page).locator('[data-probe-status]')).toHaveAttribute('data-probe-status', 'found');
    await dialog(page).locator('#newDownloadCategory').click();
    await page.getByRole('option', { name: 'Music' }).click();
    await dialog(page).getByLabel('Queue').click();
    await page.getByRole('option', { name: 'Night' }).click();
    await dialog(page).getByLabel('Save to').fill('/home/tester/Films');

    await dialog(page).getByRole('button', { name: 'Start download' }).click();
    await expect(dialog(page).locator('[data-start-refusal]')).toHaveText(reason);
    await expect(dialog(page)).toBeVisible();
    await expect(urlField(page)).toHaveValue(address);
    await expect(dialog(page).getByLabel('Save to')).toHaveValue('/home/tester/Films');
    await expect(dialog(page).locator('#newDownloadQueue')).toContainText('Night');
    await expect(dialog(page).locator('#newDownloadCategory')).toContainText('Music');
    await expect(dialog(page).getByRole('button', { name: 'Start download' })).toBeEnabled();
    // No row was added for a download that does not exist, and no toast hides the dialog's word.
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('velmora-downloads') ?? '{"state":{"downloads":[]}}').state.downloads);
    expect(stored).toEqual([]);
    await expect(page.getByText('Could not add the download')).toBeHidden();

    await dialog(page).getByRole('button', { name: 'Start download' }).click();
    await expect(dialog(page)).toBeHidden();
    const calls = (await callsNamed(page, command)).map((c) => c.args);
    expect(calls).toHaveLength(2);
    expect(calls[1]).toEqual(calls[0]);
    expect(calls[0]).toMatchObject({ destination: '/home/tester/Films', queue_id: QUEUE_B, category_id: '00000000-0000-0000-0000-000000000001' });
  });
}

// The reason as the user reads it, in every language and theme: the
// engine's own text under the address, which reads left to right.
matrixTest(
  'a refused stream start shows its reason under the address',
  async ({ page }) => {
    await page.goto('/');
    await startedUp(page);
    await emit(page, 'show-new-download-dialog', {
      url: 'https://cdn.example/v/stream.mpd',
      media_protocol: 'dash',
      media_master_url: 'https://cdn.example/v/stream.mpd',
      media_page_title: 'Harbour at dusk',
    });
    const shown = page.locator('[data-dialog=new-download]');
    await expect(shown.locator('[data-probe-status]')).toHaveAttribute('data-probe-status', 'found');
    await shown.locator('[data-action=start]').click();
    await expect(shown.locator('[data-start-refusal]')).toHaveText('DASH segment timelines are not supported');
    await page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished.catch(() => undefined))));
    await noRawKeys(page);
    await shoot(page, 'new-download-stream-refused', { fullPage: false });
  },
  {
    answers: {
      probe_links: probeAnswer({ filename: 'stream.mpd' }),
      start_media_download: { error: 'Invalid operation: DASH segment timelines are not supported' },
    },
  },
);

// The browser went away while the dialog offered its download (it stopped
// asking): the dialog says so and what Start does, and Start then leaves the
// download to the browser, as it said, in every language and theme.
matrixTest(
  'a hand-over whose browser went away says so, and Start leaves it to the browser',
  async ({ page, lang }) => {
    const start = Date.now();
    await page.clock.install({ time: start });
    await page.goto('/');
    await startedUp(page);
    const id = '6ba7b810-9dad-41d1-80b4-00c04fd430c9';
    await emit(page, 'show-new-download-dialog', {
      url: 'https://files.test/held.bin',
      filename: 'held.bin',
      handover_id: id,
      hold_until: start + 3_600_000,
    });
    const dialog = page.locator('[data-dialog=new-download]');
    await expect(dialog).toBeVisible();
    await page.clock.runFor(5_000);
    await expect(dialog.locator('[data-browser-gone]')).toBeVisible();
    if (lang === 'en') await expect(dialog.locator('[data-browser-gone]')).toContainText('The browser stopped asking about this download');
    await page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished.catch(() => undefined))));
    await noRawKeys(page);
    await shoot(page, 'hand-over-browser-gone', { fullPage: false });
    await dialog.locator('[data-dialog-actions] button').last().click();
    await expect(dialog).toBeHidden();
    expect((await callsNamed(page, 'settle_hand_over')).map((c) => c.args)).toEqual([{ id, outcome: 'given back' }]);
    expect(await callsNamed(page, 'add_download')).toEqual([]);
  },
  { answers: { get_hand_over: { value: { outcome: 'waiting', browser_holds: false } } } },
);

// A stream typed (or handed over from the browser's link menu) without a
// name of its own: the dialog proposes the name the engine saves it under,
// from its address, and Start sends that name. It proposed "video.mp4"
// while the file became "hlsa.mp4".
matrixTest(
  'a typed stream address proposes the name it is saved under',
  async ({ page }) => {
    await page.goto('/');
    await expect(page.locator('[data-header-bar]')).toBeVisible();
    await expect.poll(async () => (await callsNamed(page, 'get_credentials')).length > 0).toBe(true);
    await page.keyboard.press('Control+n');
    const newDownload = page.locator('[data-dialog="new-download"]');
    await expect(newDownload).toBeVisible();
    await newDownload.locator('input').first().fill('https://media.example/hlsa/master.m3u8');
    await expect(newDownload.locator('[data-shown-name]')).toHaveText('hlsa.mp4');
    await expect(newDownload.locator('[data-action="start"]')).toBeEnabled();
    await noRawKeys(page);
    await shoot(page, 'new-download-stream-name', { fullPage: false });
    await newDownload.locator('[data-action="start"]').click();
    await expect.poll(async () => (await callsNamed(page, 'add_download')).map((c) => c.args.probed_info)).toEqual([{ filename: 'hlsa.mp4' }]);
  },
  { answers: { probe_links: probeAnswer({ filename: 'master.m3u8', content_type: 'application/vnd.apple.mpegurl', size: 172 }) } },
);

// The browser took the shown hand-over back just as the user went for Start:
// the dialog says so and takes no click for a moment, and the click lands on
// nothing, not on the next hand-over shown in its place.
matrixTest('a hand-over the browser took back says so, and a click on it starts nothing', async ({ page, lang }) => {
  const start = Date.now();
  await page.clock.install({ time: start });
  await page.goto('/');
  await startedUp(page);
  // Time stands still from here: on a busy machine a running clock let the
  // withdrawn dialog's second pass before the click arrived, and the click
  // then rightly started the next hand-over.
  await page.clock.pauseAt(start + 60_000);
  const held = (n: number) => ({
    url: `https://files.test/held-${n}.bin`,
    filename: `held-${n}.bin`,
    handover_id: `6ba7b810-9dad-41d1-80b4-00c04fd430c${n}`,
    hold_until: start + 3_600_000,
  });
  await emit(page, 'show-new-download-dialog', held(1));
  await emit(page, 'show-new-download-dialog', held(2));
  const dialog = page.locator('[data-dialog=new-download]');
  await expect(dialog.locator('#newDownloadUrl')).toHaveValue(held(1).url);
  await emit(page, 'hand-over-settled', { id: held(1).handover_id, outcome: 'given back' });
  await expect(dialog.locator('[data-hand-over-withdrawn]')).toBeVisible();
  if (lang === 'en') await expect(dialog.locator('[data-hand-over-withdrawn]')).toHaveText('The browser took this download back and downloads the file itself.');
  await expect(dialog.locator('[data-action=start]')).toBeDisabled();
  await dialog.locator('[data-action=start]').click({ force: true });
  await page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished.catch(() => undefined))));
  await noRawKeys(page);
  await shoot(page, 'hand-over-withdrawn', { fullPage: false });
  // The dialog closes after its second and the next opens after the closing
  // render: the held clock moves on in small steps until it shows.
  await expect
    .poll(async () => {
      await page.clock.runFor(100);
      return dialog.locator('#newDownloadUrl').inputValue({ timeout: 100 }).catch(() => '');
    }, { timeout: slack(30_000) })
    .toBe(held(2).url);
  await expect(dialog.locator('[data-hand-over-withdrawn]')).toBeHidden();
  expect(await callsNamed(page, 'add_download')).toEqual([]);
});

// The user cancelled the held download in the browser's own list: the
// dialog says the browser cancelled it, not that the browser downloads it,
// and takes no click.
matrixTest('a hand-over cancelled in the browser says so, and a click on it starts nothing', async ({ page, lang }) => {
  const start = Date.now();
  await page.clock.install({ time: start });
  await page.goto('/');
  await startedUp(page);
  await page.clock.pauseAt(start + 60_000);
  const handoverId = '6ba7b810-9dad-41d1-80b4-00c04fd430c9';
  await emit(page, 'show-new-download-dialog', {
    url: 'https://files.test/held-9.bin',
    filename: 'held-9.bin',
    handover_id: handoverId,
    hold_until: start + 3_600_000,
  });
  const dialog = page.locator('[data-dialog=new-download]');
  await expect(dialog.locator('#newDownloadUrl')).toHaveValue('https://files.test/held-9.bin');
  await emit(page, 'hand-over-settled', { id: handoverId, outcome: 'cancelled' });
  const notice = dialog.locator('[data-hand-over-withdrawn=cancelled]');
  await expect(notice).toBeVisible();
  if (lang === 'en') await expect(notice).toHaveText('This download was cancelled in the browser. Nothing will be downloaded.');
  await expect(dialog.locator('[data-action=start]')).toBeDisabled();
  await dialog.locator('[data-action=start]').click({ force: true });
  await page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished.catch(() => undefined))));
  await noRawKeys(page);
  await shoot(page, 'hand-over-cancelled-in-browser', { fullPage: false });
  expect(await callsNamed(page, 'add_download')).toEqual([]);
});

// The hold of the shown hand-over runs out (the page's own timer, with the
// browser's word a moment later) while a second one waits, and the user's
// click, aimed at the first dialog's Start, arrives as the second shows: the
// second stays waiting, its Start dimmed for its first second, and a later
// click starts it. Start keeps its place through it all: probing, the
// notice, the next dialog. In every language and theme.
matrixTest('a click aimed at a hand-over whose hold ran out does not start the one shown next', async ({ page, lang }) => {
  const start = Date.now();
  await page.clock.install({ time: start });
  await page.goto('/');
  await startedUp(page);
  await page.clock.pauseAt(start + 60_000);
  const held = (n: number, holdFor: number) => ({
    url: `https://files.test/held-${n}.bin`,
    referrer: 'https://files.test/list',
    handover_id: `6ba7b810-9dad-41d1-80b4-00c04fd431c${n}`,
    hold_until: start + 60_000 + holdFor,
  });
  await emit(page, 'show-new-download-dialog', held(1, 10_000));
  await emit(page, 'show-new-download-dialog', held(2, 3_600_000));
  const shown = page.locator('[data-dialog=new-download]');
  const startButton = shown.locator('[data-action=start]');
  await expect(shown.locator('#newDownloadUrl')).toHaveValue(held(1, 0).url);
  await expect(shown.locator('[data-file-card-pending]')).toBeVisible();
  // Its buttons take no click yet, and say so.
  await expect(startButton).toHaveAttribute('data-settling', '');
  await settled(page);
  await noRawKeys(page);
  await shoot(page, 'hand-over-probing', { fullPage: false });
  const probing = await startButton.boundingBox();

  await page.clock.runFor(SETTLED_AFTER_MS);
  await expect(shown.locator('[data-probe-status]')).toHaveAttribute('data-probe-status', 'found');
  await expect(startButton).not.toHaveAttribute('data-settling');
  await settled(page);
  await shoot(page, 'hand-over-dialog', { fullPage: false });
  const aimed = await startButton.boundingBox();
  expect(aimed).toEqual(probing);

  // The hold runs out on the page's clock; the browser's word comes after.
  await page.clock.runFor(10_000 - SETTLED_AFTER_MS);
  await expect(shown.locator('[data-hand-over-withdrawn]')).toBeVisible();
  if (lang === 'en') await expect(shown.locator('[data-hand-over-withdrawn]')).toHaveText('The browser took this download back and downloads the file itself.');
  await emit(page, 'hand-over-settled', { id: held(1, 0).handover_id, outcome: 'given back' });
  expect(await startButton.boundingBox()).toEqual(aimed);
  await settled(page);
  await shoot(page, 'hand-over-hold-over', { fullPage: false });

  // The next dialog shows after the notice's second; the click comes then.
  await page.clock.runFor(1_000);
  await expect
    .poll(async () => {
      await page.clock.runFor(10);
      return shown.locator('#newDownloadUrl').inputValue({ timeout: 100 }).catch(() => '');
    }, { timeout: slack(30_000) })
    .toBe(held(2, 0).url);
  await expect(startButton).toHaveAttribute('data-settling', '');
  await settled(page);
  expect(await startButton.boundingBox()).toEqual(aimed);
  await page.mouse.click(aimed!.x + aimed!.width / 2, aimed!.y + aimed!.height / 2);
  await page.keyboard.press('Enter');
  await page.clock.runFor(500);
  await settled(page);
  await shoot(page, 'hand-over-next-settling', { fullPage: false });
  expect(await callsNamed(page, 'add_download')).toEqual([]);
  expect((await callsNamed(page, 'settle_hand_over')).map((c) => c.args)).toEqual([{ id: held(1, 0).handover_id, outcome: 'given back' }]);
  await expect(shown.locator('#newDownloadUrl')).toHaveValue(held(2, 0).url);

  // A second later the same click starts the download on screen.
  await page.clock.runFor(SETTLED_AFTER_MS);
  await expect(startButton).not.toHaveAttribute('data-settling');
  await page.mouse.click(aimed!.x + aimed!.width / 2, aimed!.y + aimed!.height / 2);
  await page.clock.runFor(200);
  await expect.poll(async () => (await callsNamed(page, 'add_download')).map((c) => [c.args.url, c.args.handover_id])).toEqual([
    [held(2, 0).url, held(2, 0).handover_id],
  ]);
});

// A busy page draws a dialog late, and takes the clicks and keys made
// meanwhile only when it gets to them. Here the page is held, drawing
// nothing, from the moment the hand-over that waited enters the page in
// place of the one the browser took back, longer than the guard's second;
// the clicks on Start, the Cancel and the Enter made while it is held start
// and drop nothing. A click made once it is drawn ready starts it.
test('what was made before the dialog that replaced another was drawn acts on nothing, a click a second after does', async ({ page }) => {
  await withShell(page);
  await page.goto('/');
  await startedUp(page);
  const held = (n: number) => ({
    url: `https://files.test/held-${n}.bin`,
    filename: `held-${n}.bin`,
    handover_id: `6ba7b810-9dad-41d1-80b4-00c04fd432c${n}`,
    hold_until: Date.now() + 3_600_000,
  });
  await emit(page, 'show-new-download-dialog', held(1));
  await emit(page, 'show-new-download-dialog', held(2));
  const shown = page.locator('[data-dialog=new-download]');
  const startButton = shown.locator('[data-action=start]');
  await expect(shown.locator('#newDownloadUrl')).toHaveValue(held(1).url);
  await expect(startButton).not.toHaveAttribute('data-settling');
  const middle = (box: { x: number; y: number; width: number; height: number } | null) => ({ x: box!.x + box!.width / 2, y: box!.y + box!.height / 2 });
  const start = middle(await startButton.boundingBox());
  const cancel = middle(await shown.getByRole('button', { name: 'Cancel', exact: true }).boundingBox());

  // The page asks for this address when the next dialog enters it, and waits
  // for the answer, drawing nothing, until the check has made its clicks.
  let holding!: () => void;
  const isHeld = new Promise<void>((resolve) => (holding = resolve));
  let release!: () => void;
  const released = new Promise<void>((resolve) => (release = resolve));
  await page.route('**/__held', async (route) => {
    holding();
    await released;
    await route.fulfill({ body: '' });
  });
  await page.evaluate((busyMs) => {
    // The box zooms in over its first fifth of a second, and hit-testing
    // follows the zoom: standing still, it takes a click aimed at the outgoing
    // Start on its own, whichever frame the page takes the click in.
    const still = document.createElement('style');
    still.textContent = '[data-dialog=new-download] { animation: none !important; }';
    document.head.append(still);
    const seen = window as unknown as { __held: { made: Array<[string, number, string]>; drawnAt?: number } };
    seen.__held = { made: [] };
    const what = (target: EventTarget | null) =>
      target instanceof HTMLElement ? `${target.tagName.toLowerCase()} ${target.textContent?.trim() || target.id} ${target.closest('[data-dialog]') === document.querySelector('[data-dialog=new-download]') ? 'shown' : 'other'}` : '';
    for (const type of ['click', 'keydown']) addEventListener(type, (e) => seen.__held.made.push([type, e.timeStamp, what(e.target)]), true);
    const outgoing = document.querySelector('[data-dialog=new-download]');
    const observer = new MutationObserver(() => {
      const next = document.querySelector('[data-dialog=new-download]');
      if (!next || next === outgoing) return;
      observer.disconnect();
      const from = performance.now();
      requestAnimationFrame(() => (seen.__held.drawnAt = performance.now()));
      const request = new XMLHttpRequest();
      request.open('GET', '/__held', false);
      request.send();
      while (performance.now() - from < busyMs);
    });
    observer.observe(document.body, { childList: true, subtree: true });
  }, SETTLED_AFTER_MS + 200);

  await emit(page, 'hand-over-settled', { id: held(1).handover_id, outcome: 'given back' });
  await isHeld;
  const cdp = await page.context().newCDPSession(page);
  const press = (at: { x: number; y: number }) =>
    (['mousePressed', 'mouseReleased'] as const).map((type) => cdp.send('Input.dispatchMouseEvent', { type, ...at, button: 'left', clickCount: 1 }));
  const enter = (['keyDown', 'keyUp'] as const).map((type) =>
    cdp.send('Input.dispatchKeyEvent', { type, key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13, ...(type === 'keyDown' ? { text: '\r' } : {}) }),
  );
  const made = [...press(start), ...press(start), ...press(cancel), ...enter];
  // The browser stamps input as it takes each command, in order: all are made once this answers.
  await cdp.send('Browser.getVersion');
  release();
  await Promise.all(made);

  await expect(shown.locator('#newDownloadUrl')).toHaveValue(held(2).url);
  await expect(startButton).not.toHaveAttribute('data-settling');
  const { made: stamps, drawnAt } = await page.evaluate(
    () => (window as unknown as { __held: { made: Array<[string, number, string]>; drawnAt: number } }).__held,
  );
  // Each was made before the dialog was drawn, and taken by it after; the
  // clicks on its buttons, the key wherever its focus stood by then.
  expect(stamps.map(([type, , target]) => (type === 'click' ? `${type}: ${target}` : type)).sort()).toEqual([
    'click: button Cancel shown',
    'click: button Start download shown',
    'click: button Start download shown',
    'keydown',
  ]);
  expect(stamps.filter(([, at]) => at >= drawnAt)).toEqual([]);
  expect(await callsNamed(page, 'add_download')).toEqual([]);
  expect(await callsNamed(page, 'settle_hand_over')).toEqual([]);

  await page.mouse.click(start.x, start.y);
  await expect.poll(async () => (await callsNamed(page, 'add_download')).map((c) => [c.args.url, c.args.handover_id])).toEqual([
    [held(2).url, held(2).handover_id],
  ]);
});

// The browser took the shown hand-over back and nothing waits behind it: the
// dialog leaves after its second, saying what became of the download, its
// buttons unavailable, until it is off the screen. It lost its notice and
// showed Start available as it faded out, inviting a click. Its way out is
// held half-way here to look at it, in every language and theme.
matrixTest('a hand-over the browser took back says so until its dialog has left the screen', async ({ page, lang }) => {
  const start = Date.now();
  await page.clock.install({ time: start });
  await page.goto('/');
  await startedUp(page);
  await page.clock.pauseAt(start + 60_000);
  const id = '6ba7b810-9dad-41d1-80b4-00c04fd433c1';
  await emit(page, 'show-new-download-dialog', { url: 'https://files.test/held.bin', filename: 'held.bin', handover_id: id, hold_until: start + 3_600_000 });
  const shown = page.locator('[data-dialog=new-download]');
  await expect(shown.locator('#newDownloadUrl')).toHaveValue('https://files.test/held.bin');
  await page.evaluate(() => {
    const box = document.querySelector('[data-dialog=new-download]')!;
    const observer = new MutationObserver(() => {
      if (box.getAttribute('data-state') !== 'closed') return;
      observer.disconnect();
      const overlay = document.querySelector('[data-dialog-overlay]')!;
      getComputedStyle(box).animationName;
      getComputedStyle(overlay).animationName;
      for (const animation of document.getAnimations()) {
        const target = (animation.effect as KeyframeEffect | null)?.target;
        if (target !== box && target !== overlay) continue;
        // A quarter of its way out.
        animation.pause();
        animation.currentTime = 50;
      }
    });
    observer.observe(box, { attributes: true, attributeFilter: ['data-state'] });
  });
  await emit(page, 'hand-over-settled', { id, outcome: 'given back' });
  await expect(shown.locator('[data-hand-over-withdrawn]')).toBeVisible();
  await page.clock.runFor(1_000);
  const leaving = page.locator('[data-dialog=new-download][data-state=closed]');
  await expect(leaving).toBeAttached();
  await expect(leaving.locator('[data-hand-over-withdrawn]')).toBeVisible();
  if (lang === 'en') await expect(leaving.locator('[data-hand-over-withdrawn]')).toHaveText('The browser took this download back and downloads the file itself.');
  const actions = leaving.locator('[data-dialog-actions] button');
  await expect(actions).toHaveCount(4);
  for (const action of await actions.all()) await expect(action).toBeDisabled();
  await noRawKeys(page);
  await shoot(page, 'hand-over-withdrawn-leaving', { fullPage: false });
});
