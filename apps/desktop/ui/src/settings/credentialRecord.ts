import type { SiteCredential } from '@/types';

export interface LoginForm {
  domain: string;
  protocol: string;
  username: string;
  password: string;
  notes: string;
  enabled: boolean;
}

export const EMPTY_LOGIN_FORM: LoginForm = {
  domain: '',
  protocol: 'https',
  username: '',
  password: '',
  notes: '',
  enabled: true,
};

export const LOGIN_PROTOCOLS = ['https', 'http', 'ftp'] as const;

export function loginFormComplete(form: LoginForm): boolean {
  return form.domain.trim() !== '' && form.username !== '' && form.password !== '';
}

export function formFromCredential(credential: SiteCredential): LoginForm {
  return {
    domain: credential.domain,
    protocol: credential.protocol,
    username: credential.username,
    password: credential.password,
    notes: credential.notes ?? '',
    enabled: credential.enabled,
  };
}

// A domain with surrounding spaces would match no address; the engine ignores
// case, so the typed case stays.
const formFields = (form: LoginForm) => ({
  domain: form.domain.trim(),
  protocol: form.protocol,
  username: form.username,
  password: form.password,
  enabled: form.enabled,
  notes: form.notes === '' ? null : form.notes,
});

/** A new login: a fresh id, created now (with milliseconds), never used. */
export function newCredential(form: LoginForm, now: Date = new Date(), id: string = crypto.randomUUID()): SiteCredential {
  return { id, ...formFields(form), created_at: now.toISOString(), last_used_at: null };
}

/** An edited login keeps its id, its creation time and the last use loaded with it. */
export function editedCredential(loaded: SiteCredential, form: LoginForm): SiteCredential {
  return {
    ...loaded,
    ...formFields(form),
    id: loaded.id,
    created_at: loaded.created_at,
    last_used_at: loaded.last_used_at,
  };
}

/** The protocols the form offers: the three known ones, plus a stored other one. */
export function protocolChoices(current: string): string[] {
  return (LOGIN_PROTOCOLS as readonly string[]).includes(current) ? [...LOGIN_PROTOCOLS] : [...LOGIN_PROTOCOLS, current];
}

/**
 * The local date of a last use in the page's language, in the Latin digits
 * every other figure of the page is written in; null when the text is no time.
 */
export function lastUsedDate(text: string | null, locale: string): string | null {
  if (!text) return null;
  const time = Date.parse(text);
  if (Number.isNaN(time)) return null;
  return new Date(time).toLocaleDateString(`${locale}-u-nu-latn`);
}
