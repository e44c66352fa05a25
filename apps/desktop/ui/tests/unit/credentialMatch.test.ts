import { describe, expect, it } from 'vitest';
import { credentialProtocolFor, newSiteCredential, prefillCredential } from '@/credentials/credentialMatch';
import type { SiteCredential } from '@/types';

const login = (id: string, fields: Partial<SiteCredential>): SiteCredential => ({
  id,
  domain: 'example.com',
  protocol: 'any',
  username: id,
  password: 'p',
  enabled: true,
  created_at: '2026-01-01T00:00:00Z',
  last_used_at: null,
  notes: null,
  ...fields,
});

describe('the login the prompt offers', () => {
  it.each([
    ['an enabled exact match', [login('a', {})], 'https://example.com/f', 'a'],
    ['a disabled one', [login('a', { enabled: false })], 'https://example.com/f', null],
    ['only a "*." match', [login('a', { domain: '*.example.com' })], 'https://example.com/f', null],
    ['another domain', [login('a', { domain: 'other.com' })], 'https://example.com/f', null],
    ['none', [], 'https://example.com/f', null],
    ['https login, http address', [login('a', { protocol: 'https' })], 'http://example.com/f', null],
    ['HTTPS login, https address', [login('a', { protocol: 'HTTPS' })], 'https://example.com/f', 'a'],
    ['"any" login, http address', [login('a', { protocol: 'any' })], 'http://example.com/f', 'a'],
    ['first matching in list order', [login('a', { protocol: 'ftp' }), login('b', {}), login('c', {})], 'https://example.com/f', 'b'],
    ['unparsable address, https login', [login('a', { protocol: 'https' })], 'garbage', null],
    ['unparsable address, any login', [login('a', { protocol: 'any' })], 'garbage', 'a'],
  ])('%s', (_name, saved, url, expected) => {
    expect(prefillCredential(saved, { domain: 'example.com', url })?.id ?? null).toBe(expected);
  });

  it('a domain of "unknown" is never pre-filled', () => {
    expect(prefillCredential([login('a', { domain: 'unknown' })], { domain: 'unknown', url: 'x' })).toBeNull();
  });
});

describe('the protocol of a new login', () => {
  it.each([
    ['http://x/a', 'http'],
    ['HTTPS://x/a', 'https'],
    ['ftp://x/a', 'any'],
    ['garbage', 'any'],
    ['', 'any'],
  ])('%s → %s', (url, protocol) => expect(credentialProtocolFor(url)).toBe(protocol));

  it('keeps the domain as the event gives it', () => {
    expect(newSiteCredential({ domain: 'Files.Example.com', url: 'http://files.example.com/x' }, 'u', 'p', 'id', new Date(0))).toEqual({
      id: 'id',
      domain: 'Files.Example.com',
      protocol: 'http',
      username: 'u',
      password: 'p',
      enabled: true,
      created_at: '1970-01-01T00:00:00.000Z',
      last_used_at: null,
      notes: null,
    });
  });
});
