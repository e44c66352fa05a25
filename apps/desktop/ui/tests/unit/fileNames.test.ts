import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { shownAddress, shownAddresses } from '@/lib/addressText';
import { cleanFileName, nameEnds, shortenMiddle } from '@/lib/fileNames';

// The engine's table: its own test runs sanitize_filename over the same cases.
type Name = string | Array<string | [string, number]>;
const table = JSON.parse(
  readFileSync(new URL('../../../../../tests/core/transfer/file-name-cases.json', import.meta.url), 'utf8'),
) as { cases: Array<{ input: Name; name: Name | null }> };

const nameOf = (value: Name): string =>
  typeof value === 'string' ? value : value.map((part) => (typeof part === 'string' ? part : part[0].repeat(part[1]))).join('');

describe('cleanFileName', () => {
  it.each(table.cases.map((c) => [JSON.stringify(c.input), c] as const))('cleans %s as the engine does', (_label, c) => {
    expect(cleanFileName(nameOf(c.input))).toBe(c.name === null ? null : nameOf(c.name));
  });
});

describe('long names shortened in their middle', () => {
  const long = `${'a'.repeat(120)}.exe`;

  it.each([
    ['short names stay whole', 'report.pdf', 40, 'report.pdf'],
    ['the extension and the last characters stay', long, 20, `${'a'.repeat(9)}…aaaaaa.exe`],
    ['a name without an extension keeps its last characters', 'x'.repeat(60), 10, 'xxx…xxxxxx'],
    ['characters, not code units, are counted', `${'😀'.repeat(50)}.png`, 15, `${'😀'.repeat(4)}…${'😀'.repeat(6)}.png`],
  ])('%s', (_name, name, max, shown) => {
    expect(shortenMiddle(name, max)).toBe(shown);
    expect([...shortenMiddle(name, max)].length).toBeLessThanOrEqual(max);
  });

  it('splits a name where a line may cut it, the extension in the end kept in sight', () => {
    expect(nameEnds(long)).toEqual({ start: 'a'.repeat(114), end: 'aaaaaa.exe' });
    expect(nameEnds('abc.tar.gz')).toEqual({ start: 'a', end: 'bc.tar.gz' });
    expect(nameEnds('archive-2024.backup-set')).toEqual({ start: 'archive-2024.back', end: 'up-set' });
  });
});

describe('addresses as shown', () => {
  it.each([
    ['a right-to-left override', 'https://files.example/f/invoice\u202Egpj.exe', 'https://files.example/f/invoice%E2%80%AEgpj.exe'],
    ['isolates, marks and line breaks', 'https://a.example/\u2066x\u2069\u200F\u2028', 'https://a.example/%E2%81%A6x%E2%81%A9%E2%80%8F%E2%80%A8'],
    ['control characters', 'https://a.example/a\u0000b\u007Fc', 'https://a.example/a%00b%7Fc'],
    ['Arabic, spaces and joiners stay', 'https://a.example/تقرير الربع\u200D.pdf', 'https://a.example/تقرير الربع\u200D.pdf'],
  ])('%s', (_name, address, shown) => {
    expect(shownAddress(address)).toBe(shown);
  });

  it('a list keeps its lines apart', () => {
    expect(shownAddresses('https://a.example/x\u202E\r\nhttps://b.example/y\tz')).toBe('https://a.example/x%E2%80%AE\r\nhttps://b.example/y\tz');
  });
});
