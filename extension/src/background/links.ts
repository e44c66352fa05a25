import type { ShowBatchDialogRequest } from "../shared/protocol";

// The addresses "Download all links" hands over: http(s) only, first
// occurrence kept, page order, fragments ignored when comparing.
export function batchAddresses(found: string[]): string[] {
  return distinct(found, ["http:", "https:"]).map((raw) => raw.split("#")[0]!);
}

// The links of a page that only the page itself can open: a data: address
// holds its file, a javascript: one runs the page's script. The program can
// fetch neither, so they are left out, and counted as left out: each
// distinct one once.
export function pageOnlyLinks(found: string[]): number {
  return distinct(found, ["data:", "javascript:"]).length;
}

function distinct(found: string[], schemes: string[]): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const raw of found) {
    let url: URL;
    try {
      url = new URL(raw);
    } catch {
      continue;
    }
    if (!schemes.includes(url.protocol)) continue;
    url.hash = "";
    const key = url.href;
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(raw);
  }
  return out;
}

// The batch hand-over: the links, the page they were found on (sent as
// Referer) and the Cookie header the browser would send each link, so that
// a site which serves its files to signed-in visitors only serves them to
// the program too. `cookieOf` answers undefined for a link without cookies.
export async function batchRequest(
  urls: string[],
  referrer: string | undefined,
  cookieOf: (url: string) => Promise<string | undefined>,
): Promise<ShowBatchDialogRequest> {
  const cookies = await Promise.all(urls.map(async (url) => (await cookieOf(url).catch(() => undefined)) ?? null));
  const request: ShowBatchDialogRequest = { urls };
  if (referrer) request.referrer = referrer;
  if (cookies.some((c) => c !== null)) request.cookies = cookies;
  return request;
}

// Runs in the clicked frame (scripting.executeScript): the selection's links
// and media sources, or the whole document's when nothing is selected.
export function collectLinksInPage(): string[] {
  const selection = window.getSelection();
  const urls: string[] = [];
  const take = (root: ParentNode) => {
    root.querySelectorAll("a[href], area[href], video[src], audio[src], source[src]").forEach((el) => {
      const v = (el as HTMLAnchorElement).href || (el as HTMLMediaElement).currentSrc || (el as HTMLSourceElement).src;
      if (v) urls.push(v);
    });
  };
  if (selection && !selection.isCollapsed && selection.rangeCount > 0) {
    for (let i = 0; i < selection.rangeCount; i++) {
      const range = selection.getRangeAt(i);
      const box = document.createElement("div");
      box.appendChild(range.cloneContents());
      // Cloned nodes lose the base address; resolve against the document.
      box.querySelectorAll("[href], [src]").forEach((el) => {
        for (const attr of ["href", "src"]) {
          const v = el.getAttribute(attr);
          if (v === null) continue;
          try {
            el.setAttribute(attr, new URL(v, document.baseURI).href);
          } catch {
            el.removeAttribute(attr);
          }
        }
      });
      take(box);
      // A selection inside one link holds no anchor of its own.
      const common = range.commonAncestorContainer;
      const anchor = (common instanceof Element ? common : common.parentElement)?.closest("a[href]");
      if (anchor) urls.push((anchor as HTMLAnchorElement).href);
    }
  } else {
    take(document);
  }
  return urls;
}
