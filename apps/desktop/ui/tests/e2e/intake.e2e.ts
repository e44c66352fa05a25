import { expect, test, type Page } from '../support/test';
import { callNames, openProbedPage, pageState, putOnSystemClipboard, type PageState } from '../support/probe';

const CLOSED: PageState = {
  newDownload: false,
  batchImport: false,
  settings: false,
  queueManager: false,
  bulkDelete: false,
  nonce: 0,
  selected: [],
  received: [],
  // A dialog that opens takes what was parked for it: nothing stays behind.
  dialogUrls: [],
  batchUrls: [],
  cookies: null,
  referrer: null,
  mediaInfo: null,
};

/** Notes, after the page's own listener, whether the paste's default was cancelled. */
async function watchPastes(page: Page): Promise<void> {
  await page.evaluate(() =>
    window.addEventListener('paste', (event) => {
      (window as unknown as { __pasteCancelled: boolean }).__pasteCancelled = event.defaultPrevented;
    }),
  );
}
const pasteCancelled = (page: Page) =>
  page.evaluate(() => (window as unknown as { __pasteCancelled?: boolean }).__pasteCancelled);

test.describe('paste outside the fields', () => {
  const rows: Array<{ name: string; clipboard: Record<string, string>; state: Partial<PageState> }> = [
    {
      name: 'three links, two of them equal, open the batch import with two',
      clipboard: { 'text/plain': 'get https://a.example/1 and https://a.example/2 then https://a.example/1' },
      state: { batchImport: true, nonce: 1, received: ['https://a.example/1', 'https://a.example/2'] },
    },
    {
      name: 'one link opens the new-download dialog with it',
      clipboard: { 'text/plain': 'see https://a.example/file.zip.' },
      state: { newDownload: true, nonce: 1, received: ['https://a.example/file.zip.'] },
    },
    {
      name: 'copied markup gives its anchors, resolved against its base, without scripts or schema links',
      clipboard: {
        'text/html':
          '<base href="https://site.example/dir/"><a href="part/2.bin">2</a> <a href="javascript:alert(1)">x</a> ' +
          '<a href="https://schema.org/Thing">s</a> <a href="https://cdn.example/1.bin">1</a>',
      },
      state: { batchImport: true, nonce: 1, received: ['https://site.example/dir/part/2.bin', 'https://cdn.example/1.bin'] },
    },
    {
      name: 'a capitalised scheme is found in the text, then dropped',
      clipboard: { 'text/plain': 'HTTP://A.EXAMPLE/x' },
      state: {},
    },
    { name: 'text without links does nothing', clipboard: { 'text/plain': 'just words' }, state: {} },
  ];

  for (const row of rows) {
    test(row.name, async ({ page }) => {
      await openProbedPage(page);
      await watchPastes(page);
      await putOnSystemClipboard(page, row.clipboard);
      // Ctrl+V is a shortcut of its own; Shift+Insert is a plain paste.
      await page.keyboard.press('Shift+Insert');
      await expect.poll(() => pageState(page)).toEqual({ ...CLOSED, ...row.state });
      expect(await pasteCancelled(page)).toBe(row.state.nonce === 1);
    });
  }

  test('Ctrl+V while a dialog is open, outside its fields, is a plain paste', async ({ page }) => {
    await openProbedPage(page, { clipboard: 'https://shell.example/other' });
    await watchPastes(page);
    await putOnSystemClipboard(page, { 'text/plain': 'https://a.example/1 https://a.example/2' });
    await page.evaluate(() =>
      window.__velmoraProbe.ui.getState().openConfirmDialog({ title: 'Sure?', description: 'Really.', onConfirm: () => undefined }),
    );
    await expect(page.getByRole('alertdialog')).toBeVisible();
    await page.keyboard.press('Control+V');
    await expect
      .poll(() => pageState(page))
      .toEqual({ ...CLOSED, batchImport: true, nonce: 1, received: ['https://a.example/1', 'https://a.example/2'] });
    expect(await pasteCancelled(page)).toBe(true);
    expect(await page.evaluate(() => window.__velmoraCalls.map((c) => c.name))).not.toContain('clipboard:read_text');
  });

  for (const keys of ['Control+V', 'Shift+Insert']) {
    test(`${keys} into a text field inserts the text and opens nothing`, async ({ page }) => {
      await openProbedPage(page, { clipboard: 'https://shell.example/other' });
      await watchPastes(page);
      const text = 'https://a.example/1 https://a.example/2';
      await putOnSystemClipboard(page, { 'text/plain': text });
      await page.evaluate(() => {
        const input = document.createElement('input');
        input.setAttribute('data-testid', 'field');
        document.body.append(input);
      });
      await page.getByTestId('field').focus();
      await page.keyboard.press(keys);
      await expect(page.getByTestId('field')).toHaveValue(text);
      expect(await pasteCancelled(page)).toBe(false);
      expect(await pageState(page)).toEqual(CLOSED);
    });
  }
});

test.describe('hand-overs from the shell', () => {
  const HLS = {
    url: 'https://v.example/master.m3u8',
    cookies: 'sid=1',
    media_protocol: 'hls',
    media_master_url: '',
    media_page_title: 'A film',
    variant_index: 2,
    referrer: 'https://page.example/watch',
    filename: 'A film.ts',
  };
  /** A command the dialog's "Start download" sends, with the arguments it must carry. */
  interface Sent {
    command: string;
    args: Record<string, unknown>;
    /** The page sent as Referer with the probe of the address; none when absent. */
    probeReferrer?: string;
    /** The Cookie the probe of the address carries; none when absent. */
    probeCookies?: string;
  }
  const rows: Array<{ name: string; event: string; payload: unknown; state: Partial<PageState>; sent?: Sent }> = [
    {
      name: 'an address opens the new-download dialog with it',
      event: 'show-new-download-dialog',
      payload: 'https://a.example/f.iso',
      state: { newDownload: true, nonce: 1, received: ['https://a.example/f.iso'] },
    },
    {
      name: 'an address is taken unfiltered',
      event: 'show-new-download-dialog',
      payload: 'ftp://a.example/f.iso',
      state: { newDownload: true, nonce: 1, received: ['ftp://a.example/f.iso'] },
    },
    {
      name: 'a streaming hand-over parks the address, the cookies and the stream',
      event: 'show-new-download-dialog',
      payload: HLS,
      state: { newDownload: true, nonce: 1, received: [HLS.url] },
      sent: {
        command: 'start_media_download',
        args: {
          master_url: HLS.url,
          protocol: 'hls',
          variant_index: 2,
          page_title: 'A film',
          cookies: 'sid=1',
          referrer: 'https://page.example/watch',
          start_later: false,
          // The stream's own name, in the extension of the file it becomes.
          filename: 'A film.mp4',
        },
        probeCookies: 'sid=1',
        probeReferrer: 'https://page.example/watch',
      },
    },
    {
      name: 'a direct hand-over parks the address and the cookies, no stream',
      event: 'show-new-download-dialog',
      payload: { url: 'https://v.example/v.mp4', cookies: 'sid=2', media_protocol: 'direct' },
      state: { newDownload: true, nonce: 1, received: ['https://v.example/v.mp4'] },
      sent: { command: 'add_download', args: { url: 'https://v.example/v.mp4', cookies: 'sid=2', start_later: false }, probeCookies: 'sid=2' },
    },
    {
      name: 'a plain hand-over sends its page as Referer with the probe and the download',
      event: 'show-new-download-dialog',
      payload: { url: 'https://files.example/report.bin', cookies: 'sid=4', referrer: 'https://shop.example/item?id=7', filename: 'report.bin' },
      state: { newDownload: true, nonce: 1, received: ['https://files.example/report.bin'] },
      sent: {
        command: 'add_download',
        args: { url: 'https://files.example/report.bin', cookies: 'sid=4', referrer: 'https://shop.example/item?id=7', start_later: false },
        probeReferrer: 'https://shop.example/item?id=7',
        probeCookies: 'sid=4',
      },
    },
    {
      name: 'the name the browser chose from Content-Disposition is the one proposed and saved',
      event: 'show-new-download-dialog',
      payload: { url: 'https://files.example/dl?id=42', cookies: 'sid=5', referrer: 'https://shop.example/', filename: 'quarterly-report-q3.bin' },
      state: { newDownload: true, nonce: 1, received: ['https://files.example/dl?id=42'] },
      sent: {
        command: 'add_download',
        args: {
          url: 'https://files.example/dl?id=42',
          cookies: 'sid=5',
          referrer: 'https://shop.example/',
          probed_info: expect.objectContaining({ filename: 'quarterly-report-q3.bin' }),
        },
        probeReferrer: 'https://shop.example/',
        probeCookies: 'sid=5',
      },
    },
    ...[null, '', 42, ['https://a.example/x'], { cookies: 'sid=3' }].map((payload) => ({
      name: `${JSON.stringify(payload)} opens an empty new-download dialog`,
      event: 'show-new-download-dialog',
      payload,
      state: { newDownload: true, nonce: 1 },
    })),
    {
      name: 'a list keeps its texts and opens the batch import',
      event: 'show-batch-download-dialog',
      payload: ['https://a.example/1', 7, null, 'https://a.example/2'],
      state: { batchImport: true, nonce: 1, received: ['https://a.example/1', 'https://a.example/2'] },
    },
    {
      name: 'a list of one opens the new-download dialog',
      event: 'show-batch-download-dialog',
      payload: ['https://a.example/1'],
      state: { newDownload: true, nonce: 1, received: ['https://a.example/1'] },
    },
    ...[[], null, 'https://a.example/1'].map((payload) => ({
      name: `a batch of ${JSON.stringify(payload)} does nothing`,
      event: 'show-batch-download-dialog',
      payload,
      state: {},
    })),
    {
      name: 'set-download-url parks the trimmed address',
      event: 'set-download-url',
      payload: '  https://a.example/set.bin ',
      state: { newDownload: true, nonce: 1, received: ['https://a.example/set.bin'] },
    },
    ...['https://www.w3.org/1999/xhtml', 'HTTP://A.EXAMPLE/x', { url: 'https://a.example/x' }].map((payload) => ({
      name: `set-download-url with ${JSON.stringify(payload)} does nothing`,
      event: 'set-download-url',
      payload,
      state: {},
    })),
  ];

  for (const row of rows) {
    test(`${row.event}: ${row.name}`, async ({ page }) => {
      await openProbedPage(page);
      await page.evaluate(({ event, payload }) => window.__velmoraFake.emit(event, payload), row);
      await expect.poll(() => pageState(page)).toEqual({ ...CLOSED, ...row.state });
      if (row.sent) await expectSentOnStart(page, row.sent);
    });
  }

  /** The cookies, the page and the stream the dialog took leave with the download it adds. */
  async function expectSentOnStart(page: Page, sent: Sent): Promise<void> {
    const argsOf = (name: string) =>
      page.evaluate(
        (command) => window.__velmoraCalls.filter((c) => c.name === command).map((c) => c.args),
        name,
      );
    // The dialog probes the address it was handed.
    await expect.poll(async () => (await argsOf('probe_links')).map((args) => [args.referrer, args.cookies])).toEqual([[sent.probeReferrer, sent.probeCookies]]);
    await page.locator('[data-dialog="new-download"]').getByRole('button', { name: 'Start download' }).click();
    await expect.poll(() => argsOf(sent.command)).toEqual([expect.objectContaining(sent.args)]);
    const [added] = await argsOf(sent.command);
    if (sent.command === 'add_download') expect(added.referrer).toBe(sent.args.referrer);
    const other = sent.command === 'add_download' ? 'start_media_download' : 'add_download';
    expect(await callNames(page)).not.toContain(other);
  }

  test('hand-overs arriving over an open dialog wait their turn: each shows, with its own links, once the one before closes', async ({ page }) => {
    await openProbedPage(page);
    const steps: Array<[string, unknown, Partial<PageState>]> = [
      ['show-new-download-dialog', { url: 'https://a.example/1', cookies: 'c=1' }, { newDownload: true, nonce: 1, received: ['https://a.example/1'] }],
      ['show-new-download-dialog', 'https://a.example/2', { newDownload: true, nonce: 2, received: ['https://a.example/2'] }],
      // Nothing parked: the dialog opens empty.
      ['show-new-download-dialog', null, { newDownload: true, nonce: 3, received: [] }],
      ['show-batch-download-dialog', ['https://b.example/1', 'https://b.example/2'], { batchImport: true, nonce: 4, received: ['https://b.example/1', 'https://b.example/2'] }],
      ['set-download-url', 'https://c.example/1', { newDownload: true, nonce: 5, received: ['https://c.example/1'] }],
    ];
    for (const [event, payload] of steps) await page.evaluate(([e, p]) => window.__velmoraFake.emit(e as string, p), [event, payload] as const);
    for (const [, , state] of steps) {
      await expect.poll(() => pageState(page)).toEqual({ ...CLOSED, ...state });
      await page.keyboard.press('Escape');
    }
    await expect.poll(() => pageState(page)).toEqual({ ...CLOSED, nonce: 5 });
  });

  test('a dialog shown again while it still fades out takes the next Escape', async ({ page }) => {
    await openProbedPage(page);
    // Long fades, as on a busy machine: the dialog that closes first is still
    // on its way out when the queue shows it again.
    await page.addStyleTag({ content: '[role="dialog"][data-state="closed"], [data-dialog-overlay][data-state="closed"] { animation-duration: 20s !important; }' });
    for (const [event, payload] of [
      ['show-new-download-dialog', 'https://a.example/1'],
      ['show-batch-download-dialog', ['https://b.example/1', 'https://b.example/2']],
      ['set-download-url', 'https://c.example/1'],
    ] as const) {
      await page.evaluate(([e, p]) => window.__velmoraFake.emit(e, p), [event, payload] as const);
    }
    await expect.poll(() => pageState(page)).toEqual({ ...CLOSED, newDownload: true, nonce: 1, received: ['https://a.example/1'] });
    await page.keyboard.press('Escape');
    await expect.poll(() => pageState(page)).toEqual({ ...CLOSED, batchImport: true, nonce: 2, received: ['https://b.example/1', 'https://b.example/2'] });
    await page.keyboard.press('Escape');
    // Shown again over both fading boxes: the one on screen is the one a press reaches.
    await expect.poll(() => pageState(page)).toEqual({ ...CLOSED, newDownload: true, nonce: 3, received: ['https://c.example/1'] });
    await page.keyboard.press('Escape');
    await expect.poll(() => pageState(page)).toEqual({ ...CLOSED, nonce: 3 });
  });
});
