// The Cookie header a browser would send to an address, built from the
// cookie store's records (RFC 6265 §5.4: domain, path and secure match;
// longer paths first, then older cookies first).

export interface CookieRecord {
  name: string;
  value: string;
  domain: string;
  hostOnly: boolean;
  path: string;
  secure: boolean;
  expirationDate?: number;
}

function domainMatches(host: string, cookie: CookieRecord): boolean {
  const domain = cookie.domain.replace(/^\./, "").toLowerCase();
  if (cookie.hostOnly) return host === domain;
  return host === domain || host.endsWith(`.${domain}`);
}

function pathMatches(requestPath: string, cookiePath: string): boolean {
  if (requestPath === cookiePath) return true;
  if (!requestPath.startsWith(cookiePath)) return false;
  return cookiePath.endsWith("/") || requestPath[cookiePath.length] === "/";
}

export function cookieHeader(records: CookieRecord[], address: string, nowSeconds: number): string {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return "";
  }
  const host = url.hostname.toLowerCase();
  const path = url.pathname || "/";
  const seen = new Set<string>();
  const chosen = records
    .map((c, order) => ({ c, order }))
    .filter(({ c }) => domainMatches(host, c) && pathMatches(path, c.path || "/"))
    .filter(({ c }) => !c.secure || url.protocol === "https:")
    .filter(({ c }) => c.expirationDate === undefined || c.expirationDate > nowSeconds)
    // The store may hold one cookie both partitioned and not: send it once.
    .filter(({ c }) => {
      const key = `${c.name}\u0000${c.domain}\u0000${c.path}`;
      if (seen.has(key)) return false;
      seen.add(key);
      return true;
    })
    .sort((a, b) => b.c.path.length - a.c.path.length || a.order - b.order);
  return chosen.map(({ c }) => (c.name === "" ? c.value : `${c.name}=${c.value}`)).join("; ");
}

// The site a partitioned cookie is keyed by: scheme and registrable domain.
// Without a public-suffix list the last two labels stand for it (three when
// the second-last is a short second-level label such as "co").
export function topLevelSite(pageUrl: string): string | undefined {
  let url: URL;
  try {
    url = new URL(pageUrl);
  } catch {
    return undefined;
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") return undefined;
  const host = url.hostname;
  if (/^[\d.]+$/.test(host) || host.startsWith("[")) return `${url.protocol}//${host}`;
  const labels = host.split(".");
  let keep = 2;
  if (labels.length >= 3 && /^(co|com|net|org|gov|ac|edu)$/.test(labels[labels.length - 2]!)) keep = 3;
  return `${url.protocol}//${labels.slice(-keep).join(".")}`;
}
