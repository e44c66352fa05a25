import { createHash } from "node:crypto";
import { describe, expect, it } from "vitest";
// @ts-expect-error: a build script in plain JavaScript, without types
import { chromiumId, chromiumKey, manifestFor } from "../scripts/manifest.mjs";

// Chromium's id of an extension with a `key`: the first 32 hex digits of the
// SHA-256 of the key's DER bytes, each digit 0-f written as a letter a-p.
function idOfKey(base64: string): string {
  const hex = createHash("sha256").update(Buffer.from(base64, "base64")).digest("hex").slice(0, 32);
  return [...hex].map((d) => String.fromCharCode(97 + parseInt(d, 16))).join("");
}

describe("the pinned Chromium id", () => {
  it("is the one the manifest's key gives, which the program lets in", () => {
    expect(idOfKey(chromiumKey as string)).toBe(chromiumId);
    expect(manifestFor("chromium", "1.0.0").key).toBe(chromiumKey);
  });

  it("is left out of the Firefox manifest, which has no such member", () => {
    expect(manifestFor("firefox", "1.0.0").key).toBeUndefined();
  });
});
