import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { formatBytes } from "../src/shared/format";

// The popup's sizes in the browser's language: figures and unit names both.
const unitKeys = ["unitBytes", "unitKilobytes", "unitMegabytes", "unitGigabytes", "unitTerabytes"];
const units = (lang: string) => {
  const messages = JSON.parse(readFileSync(new URL(`../_locales/${lang}/messages.json`, import.meta.url), "utf8")) as Record<
    string,
    { message: string }
  >;
  return unitKeys.map((key) => messages[key]!.message);
};

describe("a size in the popup", () => {
  it.each<[string, number, string]>([
    ["en", 1_572_864, "1.5 MB"],
    ["fr", 1_572_864, "1,5 Mo"],
    ["fr", 512, "512 o"],
    ["ar", 1_572_864, `${new Intl.NumberFormat("ar", { minimumFractionDigits: 1, maximumFractionDigits: 1 }).format(1.5)} م.بايت`],
  ])("in %s: %i bytes read %s", (lang, bytes, expected) => {
    expect(formatBytes(bytes, lang, units(lang))).toBe(expected);
  });
});
