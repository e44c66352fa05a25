// The maker's contact values, rights holder and store listings, fixed when the
// page is built (VITE_VELMORA_* variables of the build's environment). A value
// that is not set hides its row or button: the page never shows invented
// contact data. The application menu reads the same record.

export interface MakerValues {
  /** The maker's web address and the text shown for it. */
  website: string;
  websiteLabel: string;
  email: string;
  /** The telephone number as shown, in international form. */
  phone: string;
  /** A messaging-service chat link built from that number. */
  whatsapp: string;
  /** The extension's listings in the Chromium web store and in Firefox add-ons. */
  chromeStoreUrl: string;
  firefoxStoreUrl: string;
}

const value = (text: string | undefined): string => (text ?? '').trim();
// Each name is read where it stands so that a build can fix it in place.
const website = value(import.meta.env.VITE_VELMORA_WEBSITE);

export const MAKER: MakerValues = {
  website,
  websiteLabel: value(import.meta.env.VITE_VELMORA_WEBSITE_LABEL) || website.replace(/^https?:\/\//, ''),
  email: value(import.meta.env.VITE_VELMORA_EMAIL),
  phone: value(import.meta.env.VITE_VELMORA_PHONE),
  whatsapp: value(import.meta.env.VITE_VELMORA_WHATSAPP),
  chromeStoreUrl: value(import.meta.env.VITE_VELMORA_CHROME_STORE_URL),
  firefoxStoreUrl: value(import.meta.env.VITE_VELMORA_FIREFOX_STORE_URL),
};

export type ContactKind = 'website' | 'email' | 'phone';

export interface ContactRow {
  kind: ContactKind;
  icon: 'globe-alt' | 'mail' | 'phone';
  labelKey: string;
  shown: string;
  target: string;
}

/** The about view's contact rows: only those whose values are set. */
export function contactRows(maker: MakerValues): ContactRow[] {
  const rows: ContactRow[] = [];
  if (maker.website)
    rows.push({
      kind: 'website',
      icon: 'globe-alt',
      labelKey: 'about.website',
      shown: maker.websiteLabel || maker.website,
      target: maker.website,
    });
  if (maker.email)
    rows.push({ kind: 'email', icon: 'mail', labelKey: 'about.email', shown: maker.email, target: `mailto:${maker.email}` });
  if (maker.phone && maker.whatsapp)
    rows.push({ kind: 'phone', icon: 'phone', labelKey: 'about.phone', shown: maker.phone, target: maker.whatsapp });
  return rows;
}
