import { ext } from "./ext";
import { formatBytes } from "./format";

export function t(key: string, substitutions?: string | string[]): string {
  return ext.i18n.getMessage(key, substitutions) || key;
}

// The size units in the browser's language, bytes to terabytes.
export const sizeUnits = (): string[] =>
  ["unitBytes", "unitKilobytes", "unitMegabytes", "unitGigabytes", "unitTerabytes"].map((key) => t(key));

export const sizeText = (bytes: number): string => formatBytes(bytes, ext.i18n.getUILanguage(), sizeUnits());

// Fills [data-i18n] texts and [data-i18n-placeholder] placeholders, and
// turns the page right to left for Arabic.
export function localizePage(doc: Document = document): void {
  doc.documentElement.lang = ext.i18n.getUILanguage();
  doc.documentElement.dir = ext.i18n.getMessage("@@bidi_dir") || "ltr";
  doc.querySelectorAll<HTMLElement>("[data-i18n]").forEach((el) => {
    el.textContent = t(el.dataset.i18n!);
  });
  doc.querySelectorAll<HTMLInputElement | HTMLTextAreaElement>("[data-i18n-placeholder]").forEach((el) => {
    el.placeholder = t(el.dataset.i18nPlaceholder!);
  });
  doc.title = t(doc.body.dataset.title ?? "extName");
}
