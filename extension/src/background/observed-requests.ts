import { ext } from "../shared/ext";
import { headerValue, resourceSize } from "./detection";

// What the background saw of the requests a download can come from: the
// method each address was last asked with and the size its answer
// announced. The program fetches with GET alone, and Firefox reports a
// download before it knows its size; both are read here when the download
// is caught.

export interface SeenRequest {
  method: string; // upper case
  size?: number; // the whole resource, when the answer said
  answered: boolean; // its answer's headers were seen
  at: number; // ms, when the request left
}

export const seenLimit = 500;
export const seenForMs = 5 * 60_000;
// A background woken by a download (Firefox's event page, Chromium's
// worker) may get the download's event before the request's: the
// download's request is awaited this long before the download is judged.
export const requestWaitMs = 1000;

export class RequestLog {
  private readonly seen = new Map<string, SeenRequest>();
  private readonly waiters = new Set<() => void>();

  constructor(private readonly clock: () => number = Date.now) {}

  // A new request for an address replaces what an earlier one left.
  requested(url: string, method: string): void {
    this.seen.delete(url);
    this.seen.set(url, { method: method.toUpperCase(), answered: false, at: this.clock() });
    while (this.seen.size > seenLimit) this.seen.delete(this.seen.keys().next().value!);
    this.waiters.forEach((w) => w());
  }

  answered(url: string, size: number | undefined): void {
    const entry = this.seen.get(url);
    if (!entry) return;
    entry.answered = true;
    if (size !== undefined) entry.size = size;
    this.waiters.forEach((w) => w());
  }

  // What a download's request was, once its answer was seen; undefined
  // when nothing is seen within the wait (a download no page requested).
  whenAnswered(addresses: (string | undefined)[], waitMs = requestWaitMs): Promise<SeenRequest | undefined> {
    const now = this.forDownload(addresses);
    if (now?.answered) return Promise.resolve(now);
    return new Promise((resolve) => {
      const check = () => {
        const entry = this.forDownload(addresses);
        if (entry?.answered) done(entry);
      };
      const timer = setTimeout(() => done(this.forDownload(addresses)), waitMs);
      const done = (entry: SeenRequest | undefined) => {
        clearTimeout(timer);
        this.waiters.delete(check);
        resolve(entry);
      };
      this.waiters.add(check);
    });
  }

  find(url: string): SeenRequest | undefined {
    const entry = this.seen.get(url);
    if (!entry) return undefined;
    if (this.clock() - entry.at > seenForMs) {
      this.seen.delete(url);
      return undefined;
    }
    return entry;
  }

  // What a download's addresses were asked with: its last address (after
  // redirects) first, as that is the request that answered with the file.
  forDownload(addresses: (string | undefined)[]): SeenRequest | undefined {
    for (const a of addresses) {
      const entry = a ? this.find(a) : undefined;
      if (entry) return entry;
    }
    return undefined;
  }
}

export const requestLog = new RequestLog();

// Only GET answers can be fetched again by the program: a form's POST (or
// any other method) is the browser's to finish. An address never seen is
// taken as a GET, as a typed address or a link is.
export function programCanFetch(seen: SeenRequest | undefined): boolean {
  return seen === undefined || seen.method === "GET";
}

// Navigations and the browser's own fetches are what turn into downloads.
export function watchRequests(log: RequestLog = requestLog): void {
  const filter: chrome.webRequest.RequestFilter = {
    urls: ["http://*/*", "https://*/*"],
    types: ["main_frame", "sub_frame", "other"] as chrome.webRequest.RequestFilter["types"],
  };
  ext.webRequest.onBeforeRequest.addListener(
    (details) => {
      log.requested(details.url, details.method);
      return undefined;
    },
    filter,
  );
  ext.webRequest.onHeadersReceived.addListener(
    (details) => {
      // A redirect's or an error's length is not the file's.
      const file = details.statusCode >= 200 && details.statusCode < 300;
      const size = file
        ? resourceSize({
            url: details.url,
            statusCode: details.statusCode,
            contentLength: headerValue(details.responseHeaders, "content-length"),
            contentRange: headerValue(details.responseHeaders, "content-range"),
          })
        : undefined;
      log.answered(details.url, size);
      return undefined;
    },
    filter,
    ["responseHeaders"],
  );
}
