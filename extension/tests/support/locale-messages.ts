import { readFileSync } from "node:fs";

// The browser's getMessage over the extension's own _locales files: named
// placeholders ("$SIZE$") stand for their content ("$1"), which takes the
// substitutions, as Chromium and Firefox fill them; "@@bidi_dir" is the
// language's direction.
type Messages = Record<string, { message: string; placeholders?: Record<string, { content: string }> }>;

const read = (lang: string): Messages =>
  JSON.parse(readFileSync(new URL(`../../_locales/${lang}/messages.json`, import.meta.url), "utf8")) as Messages;

export function localeMessages(lang: string): (key: string, substitutions?: string | string[]) => string {
  const messages = read(lang);
  return (key, substitutions) => {
    if (key === "@@bidi_dir") return lang === "ar" ? "rtl" : "ltr";
    const entry = messages[key];
    if (!entry) return "";
    const subs = substitutions === undefined ? [] : [substitutions].flat();
    const fill = (text: string) => text.replace(/\$(\d)/g, (_, n: string) => subs[Number(n) - 1] ?? "");
    return entry.message
      .replace(/\$([A-Za-z0-9_@]+)\$/g, (whole, name: string) => {
        const content = entry.placeholders?.[name.toLowerCase()]?.content;
        return content === undefined ? whole : fill(content);
      })
      .replace(/\$\$/g, "$");
  };
}
