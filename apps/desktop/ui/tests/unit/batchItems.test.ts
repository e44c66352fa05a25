import { describe, expect, it } from 'vitest';
import {
  clickItem,
  isHtmlEntry,
  knownSize,
  namedAfterFinalAddress,
  selectedBytes,
  shownItemName,
  spaceKey,
  toggleAll,
  uniqueTrimmedLines,
  urlDisplayName,
  type BatchItem,
  type ListSelection,
} from '@/add/batchItems';

describe('batch import helpers', () => {
  it.each([
    ['a probed file', { filename: 'report.pdf' }, null, 'report.pdf'],
    ['a link not probed yet', null, null, 'file.zip'],
    // The engine names a link it could not reach "unknown": the address says more.
    ['a link that failed', { filename: 'unknown' }, 'Server error: 404 - Not Found', 'https://a.example/gone/file.zip'],
  ])('the shown name of %s', (_, info, error, name) => {
    const url = info?.filename === 'unknown' ? 'https://a.example/gone/file.zip' : 'https://a.example/file.zip';
    const item: BatchItem = { url, info: info as BatchItem['info'], loading: false, error, checked: !error };
    expect(shownItemName(item)).toBe(name);
  });

  it.each([
    ['a file', { filename: 'report.pdf', size: 420_000, content_type: 'application/pdf' }, 420_000],
    ['an HLS playlist by its name', { filename: 'stream.m3u8', size: 172, content_type: null }, null],
    ['an HLS playlist by its type', { filename: 'live', size: 172, content_type: 'application/vnd.apple.mpegurl' }, null],
    ['a DASH manifest', { filename: 'manifest.mpd', size: 900, content_type: 'application/dash+xml' }, null],
    ['a file of unknown size', { filename: 'a.zip', size: null, content_type: null }, null],
  ])('the known size of %s', (_, info, size) => {
    const item: BatchItem = { url: 'https://a.example/x', info: info as BatchItem['info'], loading: false, error: null, checked: true };
    expect(knownSize(item)).toBe(size);
    // A stream's playlist adds nothing to the selection's total either.
    expect(selectedBytes([item], false)).toBe(size ?? 0);
  });

  // A browser names a link that redirects after the address it ends at.
  it.each([
    ['a redirect the probe named after its first address', 'https://a.example/redir-cross', 'https://b.example/files/t01.bin', 'redir-cross', 't01.bin'],
    ['the same, given an extension from its type', 'https://a.example/get', 'https://b.example/report.pdf', 'get.pdf', 'report.pdf'],
    ['a name the server gave', 'https://a.example/get', 'https://b.example/x.bin', 'Quarterly.pdf', 'Quarterly.pdf'],
    ['no redirect', 'https://a.example/t01.bin', null, 't01.bin', 't01.bin'],
    ['a redirect to an address that names nothing', 'https://a.example/get', 'https://b.example/', 'get', 'get'],
  ])('names %s', (_, url, finalUrl, probed, name) => {
    const info = { url, final_url: finalUrl, filename: probed, size: 1, content_type: null, resumable: false, error: null, requires_auth: false };
    expect(namedAfterFinalAddress(url, info as never).filename).toBe(name);
  });

  it('uniqueTrimmedLines trims, drops empty lines and repeats, keeps the first', () => {
    expect(uniqueTrimmedLines([' b ', 'a', '', '   ', 'b', 'a ', 'c'])).toEqual(['b', 'a', 'c']);
  });

  it.each([
    ['https://a.example/docs/', null, true],
    ['https://a.example/page.html', null, true],
    ['https://a.example/PAGE.HTM', null, true],
    ['https://a.example/file.zip', 'text/html; charset=utf-8', true],
    ['https://a.example/file.zip', 'application/zip', false],
    ['https://a.example/file.zip', null, false],
  ])('isHtmlEntry(%s, %s) → %s', (url, type, html) => {
    const info = type === null ? null : { content_type: type } as BatchItem['info'];
    expect(isHtmlEntry({ url, info })).toBe(html);
  });

  it.each([
    ['https://a.example/dir/my%20file.zip', 'my file.zip'],
    ['https://a.example/dir/', 'download'],
    ['https://a.example', 'download'],
    ['https://a.example/bad%E0%A4%A', 'bad%E0%A4%A'],
    ['not a url/at all.bin', 'at all.bin'],
    ['not a url/', 'download'],
  ])('urlDisplayName(%s) → %s', (url, name) => {
    expect(urlDisplayName(url)).toBe(name);
  });
});

const entry = (checked: boolean, error: string | null = null, url = `https://a/${Math.random()}`): BatchItem => ({
  url,
  info: null,
  loading: false,
  error,
  checked,
});
const state = (checks: Array<boolean | 'error'>, cursorIndex: number | null = null, anchorIndex: number | null = null): ListSelection => ({
  items: checks.map((c, i) => (c === 'error' ? entry(false, 'boom', `u${i}`) : entry(c, null, `u${i}`))),
  cursorIndex,
  anchorIndex,
});
const checks = (s: ListSelection) => s.items.map((i) => i.checked);

describe('batch list selection', () => {
  it.each([
    ['click flips and sets cursor and anchor', state([true, true, true]), (s: ListSelection) => clickItem(s, 1, false, false), [true, false, true], 1, 1],
    ['click on an error entry flips nothing', state([true, 'error', true]), (s: ListSelection) => clickItem(s, 1, false, false), [true, false, true], 1, 1],
    ['Shift without an anchor only sets it', state([false, false, false]), (s: ListSelection) => clickItem(s, 2, true, false), [false, false, false], 2, 2],
    ['Shift with an anchor checks the range, skipping errors', state([false, 'error', false, false], 0, 0), (s: ListSelection) => clickItem(s, 2, true, false), [true, false, true, false], 2, 0],
    ['a range never unchecks', state([true, false, true], 0, 2), (s: ListSelection) => clickItem(s, 0, true, false), [true, true, true], 0, 2],
    ['Ctrl+A checks every selectable entry', state([false, true, 'error']), (s: ListSelection) => toggleAll(s, false), [true, true, false], null, null],
    ['Ctrl+A twice unchecks them', state([false, true, 'error']), (s: ListSelection) => toggleAll(toggleAll(s, false), false), [false, false, false], null, null],
    ['Space with none checked flips the first selectable', state(['error', false, false]), (s: ListSelection) => spaceKey(s, false), [false, true, false], 1, 1],
    ['Space with one checked flips the cursor entry', state([true, false, false], 2), (s: ListSelection) => spaceKey(s, false), [true, false, true], 2, 2],
    ['Space with two checked unchecks them all', state([true, true, false], 2), (s: ListSelection) => spaceKey(s, false), [false, false, false], 2, null],
  ])('%s', (_name, start, act, expected, cursor, anchor) => {
    const next = act(start);
    expect(checks(next)).toEqual(expected);
    expect([next.cursorIndex, next.anchorIndex]).toEqual([cursor, anchor]);
  });

  it('hidden HTML entries are not selectable while Hide HTML is on', () => {
    const s: ListSelection = { items: [{ ...entry(false), url: 'https://a/page.html' }, entry(false)], cursorIndex: null, anchorIndex: null };
    expect(checks(toggleAll(s, true))).toEqual([false, true]);
    expect(checks(clickItem(s, 0, false, true))).toEqual([false, false]);
  });
});
