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
  at: number; // ms, when the request left
}

export const seenLimit = 500;
export const seenForMs = 5 * 60_000;

export class RequestLog {
  private readonly seen = new Map<string, SeenRequest>();

  constructor(private readonly clock: () => number = Date.now) {}

  // A new request for an address replaces what an earlier one left.
  requested(url: string, method: string): void {
    this.seen.delete(url);
    this.seen.set(url, { method: method.toUpperCase(), at: this.clock() });
    while (this.seen.size > seenLimit) this.seen.delete(this.seen.keys().next().value!);
  }

  answered(url: string, size: number | undefined): void {
    const entry = this.seen.get(url);
    if (entry && size !== undefined) entry.size = size;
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
      if (details.statusCode < 200 || details.statusCode >= 300) return undefined;
      const size = resourceSize({
        url: details.url,
        statusCode: details.statusCode,
        contentLength: headerValue(details.responseHeaders, "content-length"),
        contentRange: headerValue(details.responseHeaders, "content-range"),
      });
      log.answered(details.url, size);
      return undefined;
    },
    filter,
    ["responseHeaders"],
  );
}
