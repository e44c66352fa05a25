import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  extractUrlsFromText,
  filterIntakeUrls,
  intakeClipboardLinks,
  intakeDroppedUrls,
  intakeSetDownloadUrl,
  intakeShowBatchDownloadDialog,
  intakeShowNewDownloadDialog,
  pendingBatchHandOver,
  pendingBatchUrls,
  pendingCookies,
  pendingDialogUrls,
  pendingFilename,
  pendingMediaInfo,
  pendingReferrer,
  readTransferUrls,
} from '@/intake';
import * as toast from '@/kit/toast';
import { useUiStore } from '@/stores';
import { installFakeBridge, uninstallFakeBridge } from '../support/fakeBridge';

const initialUi = useUiStore.getState();
const takeAll = () => ({
  dialog: pendingDialogUrls.take(),
  batch: pendingBatchUrls.take(),
  cookies: pendingCookies.take(),
  referrer: pendingReferrer.take(),
  media: pendingMediaInfo.take(),
  filename: pendingFilename.take(),
});

beforeEach(() => {
  useUiStore.setState(initialUi, true);
  takeAll();
});
afterEach(() => {
  uninstallFakeBridge(window);
  vi.restoreAllMocks();
});

const transfer = (items: Record<string, string>) => ({ getData: (format: string) => items[format] ?? '' });

describe('link rules', () => {
  it.each([
    ['a trailing full stop stays', 'see https://a.example/x. now', ['https://a.example/x.']],
    ['stop characters end a link', 'https://a.example/1<b> "https://a.example/2" `https://a.example/3`|x', ['https://a.example/1', 'https://a.example/2', 'https://a.example/3']],
    ['capital schemes are found', 'HTTP://X.example/a', ['HTTP://X.example/a']],
    ['duplicates keep the first', 'http://a.example http://a.example https://b.example', ['http://a.example', 'https://b.example']],
    ['no links', 'just words, ftp://x', []],
  ])('extractUrlsFromText: %s', (_name, text, urls) => {
    expect(extractUrlsFromText(text)).toEqual(urls);
  });

  it('scans a megabyte of text in one pass', () => {
    const text = 'h'.repeat(1 << 20) + ' https://end.example/';
    expect(extractUrlsFromText(text)).toEqual(['https://end.example/']);
  });

  it.each([
    ['trims and de-duplicates', [' https://a.example ', 'https://a.example'], ['https://a.example']],
    ['lower-case schemes only', ['HTTP://X', 'ftp://y', 'http://z.example'], ['http://z.example']],
    ['markup noise', ['http://www.w3.org/2000/svg', 'https://x.example/xmlns', 'https://schema.org/Thing', 'https://ok.example'], ['https://ok.example']],
    ['non-text entries', [5, null, 'https://a.example'], ['https://a.example']],
  ])('filterIntakeUrls: %s', (_name, entries, urls) => {
    expect(filterIntakeUrls(entries)).toEqual(urls);
  });

  it.each([
    ['uri-list with comments and CRLF', { 'text/uri-list': '# comment\r\nhttps://a.example/1\r\n\r\nhttps://a.example/2\n' }, ['https://a.example/1', 'https://a.example/2']],
    ['plain text after the uri-list', { 'text/uri-list': 'https://a.example/1', 'text/plain': 'x https://b.example/2.' }, ['https://a.example/1', 'https://b.example/2.']],
    ['HTML with a base', { 'text/html': '<base href="https://base.example/dir/"><a href="f.zip">f</a><a href="https://abs.example/g">g</a>' }, ['https://base.example/dir/f.zip', 'https://abs.example/g']],
    ['relative href against the first absolute anchor', { 'text/html': '<a href="/rel">r</a><a href="https://first.example/a">a</a>' }, ['https://first.example/rel', 'https://first.example/a']],
    ['relative href without a base', { 'text/html': '<a href="rel.zip">r</a>' }, []],
    ['unsafe schemes', { 'text/html': '<base href="https://b.example/"><a href="javascript:alert(1)">j</a><a href="data:text/html,x">d</a><a href="file:///etc/passwd">f</a>' }, []],
    ['capital scheme found then dropped', { 'text/plain': 'HTTP://X.example' }, []],
  ])('readTransferUrls: %s', (_name, items, urls) => {
    expect(readTransferUrls(transfer(items))).toEqual(urls);
  });
});

describe('hand-over payloads', () => {
  const none = { dialog: [], batch: [], cookies: null, referrer: null, media: null, filename: null };
  it.each([
    ['a string', 'https://a.example/f', { ...none, dialog: ['https://a.example/f'] }],
    ['null', null, none],
    ['empty text', '', none],
    ['a number', 42, none],
    ['an array', ['https://a.example'], none],
    ['an object without url', { cookies: 'c=1' }, none],
    [
      'an object with hls',
      { url: 'https://v.example/m.m3u8', cookies: 'c=1', media_protocol: 'hls', media_master_url: '', media_page_title: 'Film', variant_index: 2, referrer: 'https://page.example' },
      { ...none, dialog: ['https://v.example/m.m3u8'], cookies: 'c=1', media: { protocol: 'hls', master_url: 'https://v.example/m.m3u8', page_title: 'Film', variant_index: 2, referrer: 'https://page.example' } },
    ],
    ['an object with direct', { url: 'https://v.example/v.mp4', cookies: 'c=2', media_protocol: 'direct' }, { ...none, dialog: ['https://v.example/v.mp4'], cookies: 'c=2' }],
    [
      'a plain address with its page',
      { url: 'https://f.example/r.bin', cookies: 'c=3', referrer: 'https://shop.example/item', filename: 'r.bin' },
      { ...none, dialog: ['https://f.example/r.bin'], cookies: 'c=3', referrer: 'https://shop.example/item', filename: 'r.bin' },
    ],
    [
      'direct media with its page',
      { url: 'https://v.example/v.mp4', media_protocol: 'direct', referrer: 'https://watch.example/' },
      { ...none, dialog: ['https://v.example/v.mp4'], referrer: 'https://watch.example/' },
    ],
    ['an empty referrer', { url: 'https://f.example/r.bin', referrer: '' }, { ...none, dialog: ['https://f.example/r.bin'] }],
    // The name the browser chose from Content-Disposition, for an address that names none.
    ['a Content-Disposition name', { url: 'https://f.example/dl?id=42', filename: 'quarterly-report-q3.bin' }, { ...none, dialog: ['https://f.example/dl?id=42'], filename: 'quarterly-report-q3.bin' }],
  ])('show-new-download-dialog with %s', (_name, payload, slots) => {
    intakeShowNewDownloadDialog(payload);
    const ui = useUiStore.getState();
    expect([ui.showNewDownloadDialog, ui.showBatchImportDialog, ui.urlIntakeNonce]).toEqual([true, false, 1]);
    expect(takeAll()).toEqual(slots);
  });

  it.each([
    ['several texts', ['https://a.example', 7, 'https://b.example'], ['https://a.example', 'https://b.example'], [false, true, 1]],
    ['one text', ['https://a.example'], ['https://a.example'], [true, false, 1]],
    ['an empty list', [], [], [false, false, 0]],
    ['null', null, [], [false, false, 0]],
    ['not a list', 'https://a.example', [], [false, false, 0]],
  ])('show-batch-download-dialog with %s', (_name, payload, batch, flags) => {
    intakeShowBatchDownloadDialog(payload);
    const ui = useUiStore.getState();
    expect([ui.showNewDownloadDialog, ui.showBatchImportDialog, ui.urlIntakeNonce]).toEqual(flags);
    expect(pendingBatchUrls.take()).toEqual(batch);
  });

  // What the browser sent with the links: each one's Cookie and the page's address.
  it.each([
    [
      'cookies and the page',
      { urls: ['https://a.example/1', 'https://b.example/2', 'https://a.example/3'], cookies: ['s=1', null, 's=1; t=2'], referrer: 'https://a.example/list' },
      { cookies: { 'https://a.example/1': 's=1', 'https://a.example/3': 's=1; t=2' }, referrer: 'https://a.example/list' },
    ],
    ['fewer cookies than links', { urls: ['https://a.example/1', 'https://b.example/2'], cookies: ['s=1'] }, { cookies: { 'https://a.example/1': 's=1' }, referrer: null }],
    ['a non-text entry keeps the others in step', { urls: ['https://a.example/1', 5, 'https://b.example/2'], cookies: ['s=1', 'x=0', 's=2'] }, { cookies: { 'https://a.example/1': 's=1', 'https://b.example/2': 's=2' }, referrer: null }],
    ['a plain list', ['https://a.example/1', 'https://b.example/2'], { cookies: {}, referrer: null }],
  ])('show-batch-download-dialog with %s', (_name, payload, handOver) => {
    intakeShowBatchDownloadDialog(payload);
    expect(useUiStore.getState().showBatchImportDialog).toBe(true);
    expect(pendingBatchHandOver.take()).toEqual(handOver);
    expect(pendingBatchHandOver.take()).toEqual({ cookies: {}, referrer: null });
  });

  it('a batch of one link goes to the new-download dialog with its cookie and page', () => {
    intakeShowBatchDownloadDialog({ urls: ['https://a.example/1'], cookies: ['s=1'], referrer: 'https://a.example/' });
    expect(useUiStore.getState().showNewDownloadDialog).toBe(true);
    expect(takeAll()).toEqual({ dialog: [], batch: ['https://a.example/1'], cookies: 's=1', referrer: 'https://a.example/', media: null, filename: null });
    pendingBatchHandOver.take();
  });

  it.each([
    ['an address', 'https://a.example', ['https://a.example'], 1],
    ['a filtered-out address', 'https://www.w3.org/x', [], 0],
    ['not text', { url: 'https://a.example' }, [], 0],
  ])('set-download-url with %s', (_name, payload, dialog, nonce) => {
    intakeSetDownloadUrl(payload);
    expect(useUiStore.getState().urlIntakeNonce).toBe(nonce);
    expect(pendingDialogUrls.take()).toEqual(dialog);
  });

  it('a drop without links shows the toast, a drop with links opens the batch import', () => {
    const show = vi.spyOn(toast, 'showToast').mockReturnValue(undefined);
    intakeDroppedUrls(['nothing']);
    expect(show).toHaveBeenCalledWith('error', 'No URLs found');
    intakeDroppedUrls(['https://a.example', 'https://b.example']);
    expect(useUiStore.getState()).toMatchObject({ showBatchImportDialog: true, urlIntakeNonce: 1 });
    expect(pendingBatchUrls.take()).toEqual(['https://a.example', 'https://b.example']);
  });
});

describe('clipboard commands', () => {
  it.each([
    ['three links', 'https://a.example https://b.example https://c.example', { kind: 'links', count: 3 }, [false, true]],
    ['one link', 'get https://a.example', { kind: 'links', count: 1 }, [true, false]],
    ['no links', 'words', { kind: 'noLinks' }, [false, false]],
  ])('%s', async (_name, text, outcome, flags) => {
    installFakeBridge(window, { clipboard: text });
    expect(await intakeClipboardLinks()).toEqual(outcome);
    const ui = useUiStore.getState();
    expect([ui.showNewDownloadDialog, ui.showBatchImportDialog]).toEqual(flags);
    expect(ui.urlIntakeNonce).toBe(0);
  });

  it('reports a refused read and logs it', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    installFakeBridge(window, { answers: { 'clipboard:read_text': { error: 'denied' } } });
    const outcome = await intakeClipboardLinks();
    expect(outcome.kind).toBe('readFailed');
    expect(log).toHaveBeenCalled();
  });
});
