import { describe, expect, it } from "vitest";
import { cookieHeader, topLevelSite, type CookieRecord } from "../src/background/cookies";

const now = 1_800_000_000;
const cookie = (c: Partial<CookieRecord> & { name: string }): CookieRecord => ({
  value: `v-${c.name}`,
  domain: "shop.test",
  hostOnly: true,
  path: "/",
  secure: false,
  ...c,
});

const jar: CookieRecord[] = [
  cookie({ name: "host" }),
  cookie({ name: "wide", domain: ".shop.test", hostOnly: false }),
  cookie({ name: "sub", domain: "cdn.shop.test" }),
  cookie({ name: "files", path: "/files" }),
  cookie({ name: "filesx", path: "/filesx" }),
  cookie({ name: "deep", path: "/files/2026/" }),
  cookie({ name: "secure", secure: true }),
  cookie({ name: "gone", expirationDate: now - 1 }),
  cookie({ name: "kept", expirationDate: now + 60 }),
  cookie({ name: "other", domain: "othershop.test" }),
  // The same cookie read unpartitioned and from the top-level site's partition.
  cookie({ name: "host" }),
];

describe("the Cookie header for an address", () => {
  it.each([
    ["https://shop.test/files/2026/a.zip", "deep=v-deep; files=v-files; host=v-host; wide=v-wide; secure=v-secure; kept=v-kept"],
    ["http://shop.test/files/2026/a.zip", "deep=v-deep; files=v-files; host=v-host; wide=v-wide; kept=v-kept"],
    ["https://shop.test/filesx/a.zip", "filesx=v-filesx; host=v-host; wide=v-wide; secure=v-secure; kept=v-kept"],
    ["https://cdn.shop.test/files/a.zip", "wide=v-wide; sub=v-sub"],
    ["https://SHOP.test/", "host=v-host; wide=v-wide; secure=v-secure; kept=v-kept"],
    ["https://elsewhere.test/a.zip", ""],
    ["not an address", ""],
  ])("%s → %s", (url, header) => {
    expect(cookieHeader(jar, url, now)).toBe(header);
  });

  it("sends a nameless cookie as its value alone", () => {
    expect(cookieHeader([cookie({ name: "", value: "token" })], "https://shop.test/", now)).toBe("token");
  });
});

describe("the top-level site partitioned cookies are keyed by", () => {
  it.each([
    ["https://www.shop.test/page", "https://shop.test"],
    ["https://a.b.shop.co.uk/x", "https://shop.co.uk"],
    ["http://127.0.0.1:8080/", "http://127.0.0.1"],
    ["https://localhost/", "https://localhost"],
    ["file:///tmp/a.html", undefined],
    ["about:blank", undefined],
  ])("%s → %s", (page, site) => {
    expect(topLevelSite(page)).toBe(site);
  });
});
