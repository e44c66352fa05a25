// @vitest-environment jsdom
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it, vi } from "vitest";

// The options page with its stored settings; storage changes made
// elsewhere (the popup's switch, another options tab) are fired by the test.
let stored: Record<string, unknown> = { port: 7899, catchDownloads: true, minSize: 0 };
let changed: ((changes: Record<string, unknown>, area: string) => void) | undefined;
vi.mock("../src/shared/ext", () => ({
  ext: {
    i18n: { getMessage: (key: string) => key, getUILanguage: () => "en" },
    storage: {
      local: { get: async () => stored, set: async (v: Record<string, unknown>) => void (stored = { ...stored, ...v }) },
      onChanged: { addListener: (f: typeof changed) => void (changed = f) },
    },
    permissions: {
      contains: async () => true,
      request: async () => true,
      onAdded: { addListener: () => undefined },
      onRemoved: { addListener: () => undefined },
    },
  },
}));

const html = readFileSync(join(__dirname, "..", "src", "pages", "options.html"), "utf8");
document.body.innerHTML = html.slice(html.indexOf("<body"), html.indexOf("</body>")).replace(/^<body[^>]*>/, "");
await import("../src/options/options");
await vi.waitFor(() => expect(changed).toBeDefined());
const field = (id: string) => document.getElementById(id) as HTMLInputElement;

describe("the options page", () => {
  it("hides the access box when nothing is missing", () => {
    expect(document.getElementById("access")!.hidden).toBe(true);
  });

  it("follows settings changed elsewhere, leaving a field being typed in as typed", async () => {
    expect(field("catchDownloads").checked).toBe(true);
    field("port").focus();
    field("port").value = "53";
    stored = { ...stored, catchDownloads: false, minSize: 2_097_152, port: 5301 };
    changed!({ catchDownloads: { newValue: false }, minSize: { newValue: 2_097_152 }, port: { newValue: 5301 } }, "local");
    await vi.waitFor(() => expect(field("catchDownloads").checked).toBe(false));
    expect(field("minSize").value).toBe("2");
    expect(field("port").value).toBe("53");
  });

  it("stores the port once it is entered, not at each keystroke", async () => {
    field("port").focus();
    const type = (text: string) => {
      field("port").value = text;
      field("port").dispatchEvent(new Event("input"));
    };
    const before = stored.port;
    for (const text of ["7", "76", "761", "7610"]) type(text);
    await Promise.resolve();
    expect(stored.port).toBe(before);
    field("port").dispatchEvent(new Event("change"));
    await vi.waitFor(() => expect(stored.port).toBe(7610));
    // A port out of range is shown as wrong and never stored.
    type("70000");
    expect(field("port-error").hidden).toBe(false);
    field("port").dispatchEvent(new Event("change"));
    await Promise.resolve();
    expect(stored.port).toBe(7610);
  });
});
