// The engine's file-name rules, on the page: a name typed into a dialog is
// shown as the engine will save it, so the name shown is the name saved.
// The cases both sides must agree on are one table,
// tests/core/transfer/file-name-cases.json, checked against each.

/**
 * The characters that change how a name or an address is shown without
 * being seen in it: the bidirectional controls, which reorder what follows
 * them ("invoice\u202Egpj.exe" shows as "invoiceexe.jpg"), and the line and
 * paragraph separators.
 */
export const DISGUISING = '\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069\u0085\u2028\u2029';

/** The nine characters no file name holds, the control characters and the disguising ones. */
const FORBIDDEN = new RegExp(`[/\\\\:*?"<>|\\u0000-\\u001F\\u007F-\\u009F${DISGUISING}]`, 'g');

/** White space as the engine trims it at a name's ends. */
const WHITE = '\\u0009-\\u000D\\u0020\\u0085\\u00A0\\u1680\\u2000-\\u200A\\u2028\\u2029\\u202F\\u205F\\u3000';
const LEADING_WHITE = new RegExp(`^[${WHITE}]+`, 'u');
const TRAILING_WHITE = new RegExp(`[${WHITE}]+$`, 'u');

const MAX_CHARACTERS = 180;
const MAX_BYTES = 240;
const RESERVED = /^(con|prn|aux|nul|com[1-9]|lpt[1-9])$/i;

const trimWhite = (text: string) => text.replace(LEADING_WHITE, '').replace(TRAILING_WHITE, '');
const encoder = new TextEncoder();
const byteLength = (text: string) => encoder.encode(text).length;
/** A code point's length in UTF-8 (a lone surrogate is written as U+FFFD, three bytes, as the encoder writes it). */
const codePointBytes = (code: number) => (code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4);

/** Each forbidden character as "_": what a name typed so far becomes, its white space left for the end. */
export function replaceForbidden(text: string): string {
  return text.replace(FORBIDDEN, '_');
}

/** The extension the engine keeps whole when it cuts a name: one to eight ASCII letters and digits, a letter among them. */
export function splitExtension(name: string): { stem: string; extension: string | null } {
  const dot = name.lastIndexOf('.');
  const extension = dot > 0 ? name.slice(dot + 1) : '';
  if (/^[A-Za-z0-9]{1,8}$/.test(extension) && /[A-Za-z]/.test(extension)) return { stem: name.slice(0, dot), extension };
  return { stem: name, extension: null };
}

const firstCharacters = (text: string, count: number) => [...text].slice(0, count).join('');

function firstBytes(text: string, max: number): string {
  let kept = '';
  let bytes = 0;
  for (const character of text) {
    bytes += codePointBytes(character.codePointAt(0) ?? 0);
    if (bytes > max) break;
    kept += character;
  }
  return kept;
}

/** A compressed file's extensions: the one before them says what it holds. */
const COMPRESSED = /^(gz|bz2|bz|xz|zst|lz|lz4|lzma|lzo|z|br)$/i;

/** What a cut keeps whole at a name's end: its extension, with an inner one of up to four characters before a compression extension ("tar.gz"). */
function keptExtension(name: string): string | null {
  const { stem, extension } = splitExtension(name);
  if (extension === null || !COMPRESSED.test(extension)) return extension;
  const inner = splitExtension(stem).extension;
  return inner !== null && inner.length <= 4 ? `${inner}.${extension}` : extension;
}

function cutKeepingExtension(name: string, limit: number, cut: (text: string, room: number) => string): string {
  const extension = keptExtension(name);
  if (extension === null) return cut(name, limit);
  const stem = name.slice(0, name.length - extension.length - 1);
  return `${cut(stem, limit - extension.length - 1).replace(TRAILING_WHITE, '')}.${extension}`;
}

/** Leading dots and white space, which would make a name handed over a hidden file. */
function dropLeadingDots(text: string): string {
  let rest = text;
  for (let before = ''; before !== rest; ) {
    before = rest;
    rest = trimWhite(rest.replace(/^[. ]+/, ''));
  }
  return rest;
}

/**
 * The name the engine saves for `text`, or null when it gives none: the
 * last path component, each forbidden character as "_", white space and
 * leading and trailing dots trimmed, a device name of old systems prefixed
 * with "_", and a long name cut to 180 characters and 240 bytes, its
 * extension kept whole (".tar.gz").
 */
export function cleanFileName(text: string): string | null {
  const component = trimWhite(text.slice(Math.max(text.lastIndexOf('/'), text.lastIndexOf('\\')) + 1));
  if (component === '' || component === '.' || component === '..') return null;
  const cleaned = dropLeadingDots(trimWhite(trimWhite(replaceForbidden(component)).replace(/[. ]+$/, '')));
  if (cleaned === '') return null;
  let name = RESERVED.test(splitExtension(cleaned).stem) ? `_${cleaned}` : cleaned;
  if ([...name].length > MAX_CHARACTERS) name = cutKeepingExtension(name, MAX_CHARACTERS, firstCharacters);
  if (byteLength(name) > MAX_BYTES) name = cutKeepingExtension(name, MAX_BYTES, firstBytes);
  return name;
}

/** How many characters of a stem stay in sight beside the extension when a long name is shortened. */
const KEPT_STEM_END = 6;

/**
 * A name in two parts for a line too short for it: the start, which gives
 * way to an ellipsis, and the end it keeps in sight (a few characters and
 * the extension), so "invoice-aaaa….exe" never hides that it is an .exe.
 */
export function nameEnds(name: string): { start: string; end: string } {
  const { stem, extension } = splitExtension(name);
  const characters = [...stem];
  const cut = Math.max(0, characters.length - KEPT_STEM_END);
  const end = characters.slice(cut).join('') + (extension === null ? '' : `.${extension}`);
  return { start: characters.slice(0, cut).join(''), end };
}

/** A name of at most `max` characters for text without markup (a toast), shortened in its middle. */
export function shortenMiddle(name: string, max: number): string {
  const characters = [...name];
  if (characters.length <= max) return name;
  const end = [...nameEnds(name).end];
  const kept = Math.max(1, max - end.length - 1);
  return `${characters.slice(0, kept).join('')}…${end.join('')}`;
}
