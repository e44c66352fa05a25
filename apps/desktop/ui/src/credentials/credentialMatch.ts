import type { CredentialRequiredPayload, SiteCredential } from '@/types';

/** The address's scheme in lower case, or null when it cannot be parsed. */
export function addressScheme(url: string): string | null {
  try {
    return new URL(url).protocol.replace(/:$/, '').toLowerCase();
  } catch {
    return null;
  }
}

/** The protocol a new login gets: the address's scheme when http or https, else "any". */
export function credentialProtocolFor(url: string): 'http' | 'https' | 'any' {
  const scheme = addressScheme(url);
  return scheme === 'http' || scheme === 'https' ? scheme : 'any';
}

/**
 * The host the prompt names: the refused address's host with its port when
 * that is not the scheme's default (a login is bound to the address's origin,
 * and another port is another site), else the event's domain.
 */
export function promptHost(request: Pick<CredentialRequiredPayload, 'domain' | 'url'>): string {
  try {
    const address = new URL(request.url);
    const bare = (host: string) => host.replace(/^\[(.*)\]$/, '$1').toLowerCase();
    if (address.port !== '' && bare(address.hostname) === bare(request.domain)) return address.host;
  } catch {
    // not an address: the domain alone
  }
  return request.domain;
}

/**
 * The saved login the engine would send for this request, so the prompt never
 * offers (or updates) one that is not used: enabled, the same domain exactly
 * (wildcard entries aside), protocol "any" or the address's scheme.
 */
export function prefillCredential(
  credentials: readonly SiteCredential[],
  request: Pick<CredentialRequiredPayload, 'domain' | 'url'>,
): SiteCredential | null {
  if (request.domain === 'unknown') return null;
  const scheme = addressScheme(request.url);
  return (
    credentials.find((c) => {
      if (c.enabled === false || c.domain !== request.domain || c.domain.startsWith('*.')) return false;
      const protocol = (c.protocol ?? 'any').toLowerCase();
      return protocol === 'any' || (scheme !== null && protocol === scheme);
    }) ?? null
  );
}

/**
 * The saved login the engine signs a download of `url` in with, as it picks
 * one: the first enabled login whose protocol is "any" or the address's
 * scheme, and whose domain (its "*." cut) is the host or a domain the host
 * lies under. Null when it would send none.
 */
export function savedLoginFor(credentials: readonly SiteCredential[], url: string): SiteCredential | null {
  let address: URL;
  try {
    address = new URL(url);
  } catch {
    return null;
  }
  const host = address.hostname.toLowerCase();
  if (host === '') return null;
  const scheme = address.protocol.replace(/:$/, '').toLowerCase();
  return (
    credentials.find((c) => {
      if (c.enabled === false) return false;
      const protocol = (c.protocol ?? 'any').toLowerCase();
      if (protocol !== 'any' && protocol !== scheme) return false;
      const domain = c.domain.toLowerCase().replace(/^\*\./, '');
      return domain !== '' && (host === domain || host.endsWith(`.${domain}`));
    }) ?? null
  );
}

export function newSiteCredential(
  request: Pick<CredentialRequiredPayload, 'domain' | 'url'>,
  username: string,
  password: string,
  id: string,
  now: Date,
): SiteCredential {
  return {
    id,
    domain: request.domain,
    protocol: credentialProtocolFor(request.url),
    username,
    password,
    enabled: true,
    created_at: now.toISOString(),
    last_used_at: null,
    notes: null,
  };
}
