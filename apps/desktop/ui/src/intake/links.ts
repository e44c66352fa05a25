// The page's two link rules: one for free text, one for clipboard and drag data.

// A single character class under one star: one linear pass over any input.
const LINK_IN_TEXT = /https?:\/\/[^\s<>{}|^[\]"\\`]*/gi;

export function extractUrlsFromText(text: string): string[] {
  const found = new Set<string>();
  for (const match of String(text).matchAll(LINK_IN_TEXT)) found.add(match[0]);
  return [...found];
}

const MARKUP_NOISE = ['w3.org/', 'xmlns', 'schema.org'];

export function filterIntakeUrls(entries: readonly unknown[]): string[] {
  const kept = new Set<string>();
  for (const entry of entries) {
    if (typeof entry !== 'string') continue;
    const url = entry.trim();
    if (!url || !(url.startsWith('http://') || url.startsWith('https://'))) continue;
    if (MARKUP_NOISE.some((noise) => url.includes(noise))) continue;
    kept.add(url);
  }
  return [...kept];
}

export interface TransferData {
  getData(format: string): string;
}

const isAbsolute = (href: string) => /^https?:\/\//i.test(href);

function read(data: TransferData, format: string): string {
  try {
    return data.getData(format) ?? '';
  } catch {
    return '';
  }
}

function anchorUrls(html: string, uriList: string[]): string[] {
  let doc: Document;
  try {
    // A detached document: nothing of it is ever inserted into the page.
    doc = new DOMParser().parseFromString(html, 'text/html');
  } catch {
    return [];
  }
  const hrefs = [...doc.querySelectorAll('a[href]')]
    .map((a) => a.getAttribute('href') ?? '')
    .filter((href) => href !== '');
  const baseHref = [...doc.querySelectorAll('base[href]')].map((b) => b.getAttribute('href') ?? '').find(Boolean);
  const base = baseHref ?? uriList.find(isAbsolute) ?? hrefs.find(isAbsolute) ?? null;
  const urls: string[] = [];
  for (const href of hrefs) {
    if (isAbsolute(href)) urls.push(href);
    else if (base !== null) {
      try {
        urls.push(new URL(href, base).href);
      } catch {
        // An address that cannot be resolved is skipped.
      }
    }
  }
  return urls;
}

export function readTransferUrls(data: TransferData | null | undefined): string[] {
  if (!data) return [];
  const uriList = read(data, 'text/uri-list')
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line !== '' && !line.startsWith('#'));
  const entries = [...uriList, ...extractUrlsFromText(read(data, 'text/plain'))];
  const html = read(data, 'text/html');
  if (html) entries.push(...anchorUrls(html, uriList));
  return filterIntakeUrls(entries);
}
