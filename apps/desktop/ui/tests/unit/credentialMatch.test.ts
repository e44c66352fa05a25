import { describe, expect, it } from 'vitest';
import { credentialProtocolFor, newSiteCredential, prefillCredential, promptHost } from '@/credentials/credentialMatch';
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

describe('the host the prompt names', () => {
  it.each([
    ['a port of its own', 'files.example', 'http://files.example:8080/f', 'files.example:8080'],
    ['https on another port', 'files.example', 'https://files.example:8443/f', 'files.example:8443'],
    ['the default port written out', 'files.example', 'http://files.example:80/f', 'files.example'],
    ['https default port', 'files.example', 'https://files.example:443/f', 'files.example'],
    ['no port', 'files.example', 'https://files.example/f', 'files.example'],
    ['an IPv6 address with a port', '[::1]', 'http://[::1]:8080/f', '[::1]:8080'],
    ['an IPv6 domain without brackets', '::1', 'http://[::1]:8080/f', '[::1]:8080'],
    ['upper-case host', 'files.example', 'http://FILES.example:8080/f', 'files.example:8080'],
    ['an address of another host', 'files.example', 'http://login.example:8080/f', 'files.example'],
    ['no address', 'unknown', 'garbage', 'unknown'],
  ])('%s', (_name, domain, url, expected) => {
    expect(promptHost({ domain, url })).toBe(expected);
  });
});
