import { describe, expect, it } from 'vitest';
import { addDownloadsBatchArgs } from '@/add/batchPayload';
import { addDownloadArgs, mediaDownloadArgs, placeholderDownload, type NewDownloadInput } from '@/add/newDownloadPayloads';
import { fileCardSize } from '@/add/sizeText';
import { isStreamingAddress, proposedName, shownProbeName } from '@/add/streamingName';
import type { BatchItem } from '@/add/batchItems';
import type { ProbeResult } from '@/types';

describe('the streaming-name rule', () => {
  it.each([
    ['playlist.m3u8', 'A/B: C?', 'A_B_ C_.mp4'],
    ['PLAYLIST.M3U8', '  all nine \\/:*?"<>| ', 'all nine _________.mp4'],
    ['manifest.mpd', 'x'.repeat(201), 'video.mp4'],
    ['manifest.mpd', 'x'.repeat(200), `${'x'.repeat(200)}.mp4`],
    ['master', 'Title', 'Title.mp4'],
    // A mark that reorders or breaks the name is no part of it: the name shown is the file saved.
    ['index', 'Ünïcode \u200Ftitle\u0007', 'Ünïcode _title\u0007.mp4'],
    ['index', 'invoice\u202Egpj.exe', 'invoice_gpj.exe.mp4'],
    ['index', 'a\u061Cb\u200Ec\u202Ad\u202Be\u202Cf\u202Dg\u2066h\u2067i\u2068j\u2069k', 'a_b_c_d_e_f_g_h_i_j_k.mp4'],
    ['index', 'line\u0085next\u2028line\u2029para', 'line_next_line_para.mp4'],
    ['index', 'تقرير الربع الثالث', 'تقرير الربع الثالث.mp4'],
    ['index', '   ', 'video.mp4'],
    ['playlist.m3u8', undefined, 'video.mp4'],
    ['playlist.m3u8', '', 'video.mp4'],
    ['movie.mp4', 'Title', 'movie.mp4'],
    ['index.html', 'Title', 'index.html'],
  ])('%s with the title %j → %s', (probed, title, expected) => {
    expect(shownProbeName(probed, title)).toBe(expected);
  });
});

// The dialog proposes the name the browser chose, and for a stream the
// extension of the file it becomes (ffmpeg remuxes it into MP4).
describe('the proposed name', () => {
  const hls = { protocol: 'hls', master_url: 'https://v/m.m3u8', page_title: 'Harbour at dusk' };
  it.each([
    ['dl', 'quarterly-report-q3.bin', null, 'quarterly-report-q3.bin'],
    ['report.bin', null, null, 'report.bin'],
    ['playlist.m3u8', null, null, 'video.mp4'],
    ['master.m3u8', null, hls, 'Harbour at dusk.mp4'],
    ['master.m3u8', 'Harbour at dusk', hls, 'Harbour at dusk.mp4'],
    ['master.m3u8', 'clip.ts', hls, 'clip.mp4'],
    ['master.m3u8', 'clip.TS', hls, 'clip.mp4'],
    ['master.m3u8', 'clip.mkv', hls, 'clip.mkv.mp4'],
    ['master.m3u8', 'index.m3u8', hls, 'Harbour at dusk.mp4'],
    ['stream.mpd', null, { protocol: 'dash', master_url: 'https://v/stream.mpd' }, 'video.mp4'],
    ['chunklist', null, hls, 'chunklist.mp4'],
    ['v.mp4', 'v.mp4', { protocol: 'direct', master_url: 'https://v/v.mp4' }, 'v.mp4'],
  ])('probed %s, browser %j → %s', (probed, browser, media, expected) => {
    expect(proposedName(probed, browser, media)).toBe(expected);
  });

  // With no name of its own and no title, a stream is named as the engine
  // names it from its address, so the name shown is the one saved (the
  // dialog proposed "video.mp4" and the file became "hlsa.mp4").
  const dash = { protocol: 'dash', master_url: 'https://v/dsingle/manifest.mpd' };
  it.each([
    ['typed', 'master.m3u8', null, null, 'https://v/hlsa/master.m3u8', 'hlsa.mp4'],
    ['typed', 'manifest.mpd', null, null, 'https://v/dashc/manifest.mpd?t=1', 'dashc.mp4'],
    ['from the link menu', 'master.m3u8', 'master.m3u8', null, 'https://v/x/hls/master.m3u8', 'x.mp4'],
    ['typed, a folder named like a file', 'index.m3u8', null, null, 'https://v/media/clip.ts/index.m3u8', 'clip.mp4'],
    ['typed, escapes kept', 'index.m3u8', null, null, 'https://v/a%20b/index.m3u8', 'a%20b.mp4'],
    ['typed, nothing to name it', 'master.m3u8', null, null, 'https://v/master.m3u8', 'video.mp4'],
    ['typed, the server names it', 'Harbour.ts', null, null, 'https://v/s/index.m3u8', 'Harbour.mp4'],
    ['handed over', 'manifest.mpd', null, dash, 'https://v/dsingle/manifest.mpd', 'dsingle.mp4'],
    ['handed over with its title', 'manifest.mpd', null, { ...dash, page_title: 'Harbour' }, 'https://v/dsingle/manifest.mpd', 'Harbour.mp4'],
  ])('%s: probed %s, browser %j, media %j, at %s → %s', (_road, probed, browser, media, address, expected) => {
    expect(proposedName(probed, browser, media, address, isStreamingAddress(address))).toBe(expected);
  });
});

describe('the file card size', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [2048, '2.00 KB'],
    [1572864, '1.50 MB'],
    [2 ** 30 * 3.25, '3.25 GB'],
  ])('%d → %s', (bytes, text) => expect(fileCardSize(bytes)).toBe(text));
});

const base: NewDownloadInput = {
  url: 'https://a.example/f.zip',
  destination: '/d',
  queueId: 'q',
  categoryId: null,
  name: '',
  size: null,
  later: false,
  cookies: null,
};

describe('the add_download payload', () => {
  it.each([
    ['a name and a size of 0', { name: 'f.zip', size: 0 }, { probed_info: { filename: 'f.zip', size: 0 } }],
    ['no name and a size of 0', { size: 0 }, {}],
    ['no name and a size of 5', { size: 5 }, { probed_info: { size: 5 } }],
    ['a name and an unknown size', { name: 'f.zip' }, { probed_info: { filename: 'f.zip' } }],
    ['nothing probed', {}, {}],
    ['a category', { categoryId: 'c1' }, { category_id: 'c1' }],
    ['cookies', { cookies: 'k=v' }, { cookies: 'k=v' }],
    ['the page handed over from', { referrer: 'https://shop.example/item' }, { referrer: 'https://shop.example/item' }],
    ['no page', { referrer: null }, {}],
    ['later', { later: true }, { start_later: true }],
  ] as const)('%s', (_name, change, extra) => {
    const args = addDownloadArgs({ ...base, ...change });
    expect(args).toEqual({ url: base.url, destination: '/d', queue_id: 'q', start_later: false, ...extra });
    expect(args).not.toHaveProperty('final_url');
    expect(args.probed_info ?? {}).not.toHaveProperty('final_url');
  });
});

describe('the start_media_download payload', () => {
  const media = { protocol: 'hls' as const, master_url: 'https://cdn/master.m3u8' };
  const place = { destination: '/home/u/Videos', queueId: 'q', categoryId: null };
  it.each([
    ['the hand-over referrer', { referrer: 'https://page/' }, 'https://cdn/720.m3u8', 'https://page/'],
    ['no referrer, another address', {}, 'https://cdn/720.m3u8', 'https://cdn/720.m3u8'],
    ['no referrer, the master address', {}, 'https://cdn/master.m3u8', null],
  ])('referrer: %s', (_name, extra, url, referrer) => {
    expect(mediaDownloadArgs({ ...media, ...extra }, { ...place, url, name: '', cookies: null, later: false }).referrer).toBe(referrer);
  });

  it.each([
    [undefined, null],
    [3, 3],
    [1.5, null],
    [0, 0],
  ])('variant_index %j → %j', (index, sent) => {
    expect(mediaDownloadArgs({ ...media, variant_index: index }, { ...place, url: 'u', name: '', cookies: null, later: false }).variant_index).toBe(sent);
  });

  it('sends null for every empty optional text', () => {
    expect(mediaDownloadArgs(media, { ...place, url: media.master_url, name: '', cookies: null, later: true })).toEqual({
      destination: '/home/u/Videos',
      queue_id: 'q',
      category_id: null,
      master_url: media.master_url,
      protocol: 'hls',
      variant_index: null,
      filename: null,
      page_title: null,
      cookies: null,
      referrer: null,
      start_later: true,
    });
  });

  it("sends the dialog's folder, queue and category", () => {
    const args = mediaDownloadArgs(media, { url: 'u', name: '', cookies: null, later: false, destination: '/v', queueId: 'q2', categoryId: 'videos' });
    expect([args.destination, args.queue_id, args.category_id]).toEqual(['/v', 'q2', 'videos']);
  });
});

describe('the placeholder record', () => {
  it.each([
    ['the shown name', { name: 'shown.bin' }, 'shown.bin', 'pending'],
    ['the last part of the address', { later: true }, 'f.zip', 'queued'],
    ['no last part', { url: 'https://a.example/' }, 'downloading...', 'pending'],
    ['a last part that would show another name', { url: 'https://a.example/invoice\u202Egpj.exe' }, 'invoice_gpj.exe', 'pending'],
  ])('%s', (_name, change, filename, status) => {
    const record = placeholderDownload({ ...base, ...change }, 'id', new Date('2026-01-01T00:00:00.000Z'));
    expect([record.filename, record.status, record.final_url, record.created_at]).toEqual([filename, status, null, '2026-01-01T00:00:00.000Z']);
  });
});

const info = (fields: Partial<ProbeResult>): ProbeResult => ({
  url: 'u',
  final_url: null,
  filename: '',
  size: null,
  content_type: null,
  resumable: true,
  error: null,
  requires_auth: false,
  ...fields,
});
const item = (url: string, probe: ProbeResult | null): BatchItem => ({ url, info: probe, loading: false, error: null, checked: true });

describe('the add_downloads_batch payload', () => {
  it.each([
    // With the size goes whether ranges are served: the engine then plans the download without asking the server again.
    ['full info', info({ filename: 'a.zip', size: 9, final_url: 'https://cdn/a.zip' }), { url: 'https://a/1', probed_info: { filename: 'a.zip', size: 9, final_url: 'https://cdn/a.zip', resumable: true } }],
    ['no ranges', info({ filename: 'a.zip', size: 9, resumable: false }), { url: 'https://a/1', probed_info: { filename: 'a.zip', size: 9, resumable: false } }],
    ['no final_url, no size', info({ filename: 'a.zip' }), { url: 'https://a/1', probed_info: { filename: 'a.zip' } }],
    ['a size of 0', info({ filename: 'a.zip', size: 0 }), { url: 'https://a/1', probed_info: { filename: 'a.zip', size: 0, resumable: true } }],
    ['no info', null, { url: 'https://a/1' }],
  ])('%s', (_name, probe, entry) => {
    const args = addDownloadsBatchArgs([item('https://a/1', probe)], { destination: '/d', queueId: 'q', categoryId: null, startImmediately: false });
    expect(args).toEqual({ downloads: [entry], destination: '/d', queue_id: 'q', start_immediately: false });
  });

  it('sends the category when one is chosen, entries in list order', () => {
    const args = addDownloadsBatchArgs([item('https://a/2', null), item('https://a/1', null)], {
      destination: '/d',
      queueId: 'q',
      categoryId: 'c',
      startImmediately: true,
    });
    expect(args).toEqual({ downloads: [{ url: 'https://a/2' }, { url: 'https://a/1' }], destination: '/d', queue_id: 'q', category_id: 'c', start_immediately: true });
  });

  it('sends each handed-over link with its own Cookie and the page as Referer', () => {
    const handOver = { cookies: { 'https://a/1': 's=1' }, referrer: 'https://a/list' };
    const args = addDownloadsBatchArgs([item('https://a/1', null), item('https://a/2', null)], { destination: '/d', queueId: 'q', categoryId: null, startImmediately: true }, handOver);
    expect(args.downloads).toEqual([
      { url: 'https://a/1', cookies: 's=1', referrer: 'https://a/list' },
      { url: 'https://a/2', referrer: 'https://a/list' },
    ]);
  });
});
