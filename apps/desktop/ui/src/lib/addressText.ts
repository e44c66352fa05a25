import { DISGUISING } from './fileNames';

/** Characters an address may hold that would not be seen in it, or would reorder what follows them. */
const HIDDEN = new RegExp(`[\\u0000-\\u001F\\u007F-\\u009F${DISGUISING}]`, 'g');

/**
 * An address as the page shows it: each control character and each
 * character that would reorder or break the line percent-encoded, as a
 * browser's address bar shows them, so ".../f/invoice\u202Egpj.exe" reads
 * ".../f/invoice%E2%80%AEgpj.exe" and not ".../f/invoiceexe.jpg". The
 * address is the same one: a server receives these characters encoded.
 */
export function shownAddress(address: string): string {
  return address.replace(HIDDEN, (character) => encodeURIComponent(character));
}

/**
 * An address in the pieces a line may end after: each piece ends with a
 * "/", "?" or "&", except the first slash of "//", so a line never ends
 * between the slashes of "https://".
 */
export function addressPieces(address: string): string[] {
  return address.split(/(?<=[/?&])(?!\/)/);
}

/** An address's last path segment, percent-decoded; null when the address or its escapes do not parse. */
export function decodedLastSegment(url: string): string | null {
  try {
    return decodeURIComponent(new URL(url).pathname.split('/').pop() ?? '');
  } catch {
    return null;
  }
}

/** Many addresses, one a line, each shown as `shownAddress` shows it; the white space between them stays. */
const HIDDEN_BETWEEN_LINES = new RegExp(`[\\u0000-\\u0008\\u000E-\\u001F\\u007F-\\u009F${DISGUISING}]`, 'g');

export function shownAddresses(text: string): string {
  return text.replace(HIDDEN_BETWEEN_LINES, (character) => encodeURIComponent(character));
}

/**
 * Puts `clean(field's text)` into a text field being typed in, keeping the
 * caret where it was in the text around it; returns the new text.
 */
export function cleanTypedText(field: HTMLInputElement | HTMLTextAreaElement, clean: (text: string) => string): string {
  const text = field.value;
  const cleaned = clean(text);
  if (cleaned === text) return text;
  const caret = field.selectionStart ?? text.length;
  const before = clean(text.slice(0, caret)).length;
  field.value = cleaned;
  field.setSelectionRange(before, before);
  return cleaned;
}
