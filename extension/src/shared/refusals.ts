import { ext } from "./ext";
import { sizeUnits, t } from "./i18n";
import type { MediaDownloadRequest, ShowBatchDialogRequest, ShowDialogRequest } from "./protocol";

// The program refuses, before any handler reads it, an address, cookie
// header, page address, file name or page title over 64 KiB (422) and a
// body over 2 MiB (413), whole. The extension leaves out what it would
// refuse and says so, rather than lose a batch's good links with it.
export const memberLimitBytes = 65_536;
export const bodyLimitBytes = 2_097_152;

export type LongMember = "url" | "referrer" | "cookies" | "filename" | "page_title";

export interface TooLong {
  member: LongMember;
  bytes: number;
}

const encoder = new TextEncoder();
export const byteLength = (text: string): number => encoder.encode(text).length;

function firstTooLong(fields: [LongMember, string | null | undefined][]): TooLong | undefined {
  for (const [member, value] of fields) {
    if (typeof value !== "string") continue;
    const bytes = byteLength(value);
    if (bytes > memberLimitBytes) return { member, bytes };
  }
  return undefined;
}

export function linkTooLong(request: ShowDialogRequest): TooLong | undefined {
  return firstTooLong([
    ["url", request.url],
    ["cookies", request.cookies],
    ["referrer", request.referrer],
    ["filename", request.filename],
  ]);
}

export function mediaTooLong(request: MediaDownloadRequest): TooLong | undefined {
  const media = request.media;
  return firstTooLong([
    ["url", media.master_url],
    ...media.variants.map((v): [LongMember, string] => ["url", v.url]),
    ["url", media.thumbnail],
    ["cookies", media.cookies],
    ["referrer", media.page_url],
    ["referrer", media.referrer],
    ["filename", request.output_filename],
    ["filename", media.filename],
    ["page_title", media.page_title],
  ]);
}

// What of a page's links goes to the program: the links it would refuse
// are left out, and the last ones beyond what one request may hold.
export interface FittedBatch {
  request: ShowBatchDialogRequest;
  tooLong: number; // links whose address or cookies are over the limit
  beyondBody: number; // links left out at the end, past the body's limit
  pageOnly: number; // data: and javascript: links, which the program cannot fetch
  refused?: TooLong; // the page's own address, which would sink every link
}

const jsonBytes = (value: unknown) => byteLength(JSON.stringify(value));

export function fitBatch(request: ShowBatchDialogRequest, pageOnly = 0): FittedBatch {
  if (request.referrer !== undefined && byteLength(request.referrer) > memberLimitBytes) {
    const refused: TooLong = { member: "referrer", bytes: byteLength(request.referrer) };
    return { request: { urls: [] }, tooLong: 0, beyondBody: 0, pageOnly, refused };
  }
  const urls: string[] = [];
  const cookies: (string | null)[] = [];
  request.urls.forEach((url, i) => {
    const cookie = request.cookies?.[i] ?? null;
    if (byteLength(url) > memberLimitBytes || (cookie !== null && byteLength(cookie) > memberLimitBytes)) return;
    urls.push(url);
    cookies.push(cookie);
  });
  const shaped = (n: number): ShowBatchDialogRequest => {
    const out: ShowBatchDialogRequest = { urls: urls.slice(0, n) };
    if (request.referrer !== undefined) out.referrer = request.referrer;
    const kept = cookies.slice(0, n);
    if (kept.some((c) => c !== null)) out.cookies = kept;
    return out;
  };
  // The most links, in page order, whose request fits: more links never
  // make it smaller.
  let n = urls.length;
  if (jsonBytes(shaped(n)) > bodyLimitBytes) {
    let fits = 0;
    let over = n;
    while (over - fits > 1) {
      const mid = (fits + over) >> 1;
      if (jsonBytes(shaped(mid)) > bodyLimitBytes) over = mid;
      else fits = mid;
    }
    n = fits;
  }
  return { request: shaped(n), tooLong: request.urls.length - urls.length, beyondBody: urls.length - n, pageOnly };
}

// Counts in the language's figures, as the sizes are.
export const countText = (n: number): string => new Intl.NumberFormat(ext.i18n.getUILanguage()).format(n);
// A limit is a whole number of its unit: "64 KB", "2 MB".
const limit = (bytes: number) => {
  const unit = bytes >= 1024 * 1024 ? 2 : 1;
  return `${countText(bytes / 1024 ** unit)} ${sizeUnits()[unit]}`;
};

const tooLongKeys: Record<LongMember, string> = {
  url: "tooLongUrl",
  cookies: "tooLongCookies",
  referrer: "tooLongReferrer",
  filename: "tooLongFilename",
  page_title: "tooLongTitle",
};

// "Its address is 65,537 bytes long; Velmora Downloader takes at most
// 65,536 bytes." Both in bytes: rounded to kilobytes, a size just over the
// limit read "64.0 KB", as if it were within it.
const bytesText = (bytes: number) => t("byteCount", countText(bytes));
export function tooLongText(long: TooLong): string {
  return t(tooLongKeys[long.member], [bytesText(long.bytes), bytesText(memberLimitBytes)]);
}

// The links a batch left out and why, one sentence per reason.
export function leftOutText(fitted: FittedBatch): string {
  const lines: string[] = [];
  if (fitted.tooLong > 0) lines.push(t("leftOutTooLong", [countText(fitted.tooLong), limit(memberLimitBytes)]));
  if (fitted.beyondBody > 0) lines.push(t("leftOutBeyondBody", [countText(fitted.beyondBody), limit(bodyLimitBytes)]));
  if (fitted.pageOnly > 0) lines.push(t("leftOutPageOnly", countText(fitted.pageOnly)));
  return lines.join(" ");
}

// A Firefox install the program waits to let in, or denied.
const waitsForApproval = (text: string) => text.includes("waiting for approval");
export const isInstallRefusal = (text: string): boolean => waitsForApproval(text) || text.includes("denied");

// The program's 403 in the browser's language: a Firefox install waits for
// the user's approval in the program, or was denied there.
export function refusalHint(text: string): string {
  if (!isInstallRefusal(text)) return text;
  return t(waitsForApproval(text) ? "refusedWaitingHint" : "refusedDeniedHint");
}

// The install's UUID in short, as the program's notice and its list of
// extensions show it: the first eight characters and an ellipsis.
export function shortInstallId(origin: string): string {
  return `${origin.replace(/^moz-extension:\/\//, "").replace(/\/$/, "").slice(0, 8)}…`;
}
