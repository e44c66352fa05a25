import { beforeEach, describe, expect, it, vi } from "vitest";
import { localeMessages } from "./support/locale-messages";

// The browser's notices in each of the extension's languages, read from its
// own _locales: sizes and counts in the language's figures, and the
// program's text joined to the next sentence with a full stop.
let lang = "en";
const told: { title: string; message: string }[] = [];
vi.mock("../src/shared/ext", () => ({
  ext: {
    runtime: { id: "self", getURL: (p: string) => `chrome-extension://self/${p}` },
    i18n: {
      getMessage: (key: string, subs?: string | string[]) => localeMessages(lang)(key, subs),
      getUILanguage: () => lang,
    },
    notifications: {
      create: async (id: string, o: { title: string; message: string }) => void told.push({ title: o.title, message: o.message }),
    },
  },
}));

const { tellKept, tellRefused } = await import("../src/background/notices");
const { programOffNotice } = await import("../src/background/menu-fallback");
const { leftOutText, tooLongText } = await import("../src/shared/refusals");
const { t } = await import("../src/shared/i18n");

beforeEach(() => {
  told.length = 0;
});

// Intl's French groups thousands with a narrow no-break space.
const nnbsp = "\u202f";
// An Arabic notice starts with a right-to-left mark, whatever its first
// letters are.
const start = (language: string) => (language === "ar" ? "\u200f" : "");

describe("a link whose address is over the program's limit", () => {
  it.each<[string, number, string]>([
    ["en", 65_537, "Its address is 65,537 bytes long; Velmora Downloader takes at most 65,536 bytes."],
    ["fr", 65_537, `Son adresse fait 65${nnbsp}537 octets ; Velmora Downloader accepte au plus 65${nnbsp}536 octets.`],
    ["ar", 65_537, "طول رابطه 65,537 بايت، ولا يقبل Velmora Downloader أكثر من 65,536 بايت."],
    ["en", 70_026, "Its address is 70,026 bytes long; Velmora Downloader takes at most 65,536 bytes."],
  ])("reads, in %s, its size and the limit both in bytes (%i bytes)", (language, bytes, expected) => {
    lang = language;
    expect(tooLongText({ member: "url", bytes })).toBe(expected);
  });
});

describe("a caught download the browser keeps", () => {
  it.each<[string, string, string]>([
    ["en", "Failed to open dialog: busy", "Velmora Downloader refused: Failed to open dialog: busy. The browser downloads it itself."],
    ["fr", "Failed to open dialog: busy", "Velmora Downloader a refusé : Failed to open dialog: busy. Le navigateur le télécharge lui-même."],
    ["ar", "Failed to open dialog: busy", "رفض Velmora Downloader: Failed to open dialog: busy. يُنزّله المتصفح بنفسه."],
    ["en", "Too many downloads wait for an answer.", "Velmora Downloader refused: Too many downloads wait for an answer. The browser downloads it itself."],
    ["en", "Failed to open dialog: busy \n", "Velmora Downloader refused: Failed to open dialog: busy. The browser downloads it itself."],
    ["en", "Is the dialog open?", "Velmora Downloader refused: Is the dialog open? The browser downloads it itself."],
    ["en", "Failed: (no room left!)", "Velmora Downloader refused: Failed: (no room left!) The browser downloads it itself."],
    ["en", "Failed: “disk full.”", "Velmora Downloader refused: Failed: “disk full.” The browser downloads it itself."],
    ["en", "Waiting…", "Velmora Downloader refused: Waiting… The browser downloads it itself."],
    ["ar", "هل نافذة التنزيل مفتوحة؟", "رفض Velmora Downloader: هل نافذة التنزيل مفتوحة؟ يُنزّله المتصفح بنفسه."],
    ["fr", "Échec de l’ouverture de la fenêtre.", "Velmora Downloader a refusé : Échec de l’ouverture de la fenêtre. Le navigateur le télécharge lui-même."],
  ])("says, in %s, the program's text %j as a sentence of its own", async (language, text, expected) => {
    lang = language;
    await tellKept(t("actionFailed", text));
    expect(told).toEqual([{ title: start(language) + t("refusedDownload"), message: start(language) + expected }]);
  });

  it.each<[string, string]>([
    ["en", "Velmora Downloader did not answer. The browser downloads it itself."],
    ["fr", "Velmora Downloader n’a pas répondu. Le navigateur le télécharge lui-même."],
    ["ar", "لم يُجب Velmora Downloader. يُنزّله المتصفح بنفسه."],
  ])("says, in %s, that the program did not answer", async (language, expected) => {
    lang = language;
    await tellKept(t("noAnswer"));
    expect(told.map((n) => n.message)).toEqual([start(language) + expected]);
  });
});

describe("a refusal of this browser the program words itself", () => {
  it.each<[string, string]>([
    ["en", "Forbidden: a browser request without Origin. The browser downloads the link itself."],
    ["fr", "Forbidden: a browser request without Origin. Le navigateur télécharge le lien lui-même."],
    ["ar", "Forbidden: a browser request without Origin. يُنزّل المتصفح الرابط بنفسه."],
  ])("ends before what became of the link, in %s", async (language, expected) => {
    lang = language;
    await tellRefused("Forbidden: a browser request without Origin", t("downloadedInBrowser"));
    expect(told.map((n) => n.message)).toEqual([start(language) + expected]);
  });
});

// A notice whose first letters are Latin (the program's name, its own
// text) is still laid out in the language's direction.
describe("a notice that starts with the program's name", () => {
  it.each<[string, string, string]>([
    ["en", "Velmora Downloader did not answer", "Velmora Downloader is not running"],
    ["fr", "Velmora Downloader n’a pas répondu", "Velmora Downloader n’est pas lancé"],
    ["ar", "\u200fلم يُجب Velmora Downloader", "\u200fVelmora Downloader لا يعمل"],
  ])("reads in the direction of %s", async (language, silent, off) => {
    lang = language;
    await programOffNotice({ silent: true }, "downloadedInBrowser");
    await programOffNotice({}, "downloadedInBrowser");
    expect(told.map((n) => n.title)).toEqual([silent, off]);
  });
});

describe("a page's links left out", () => {
  const fitted = { request: { urls: [] }, tooLong: 1, beyondBody: 0, pageOnly: 1_200 };
  it.each<[string, string]>([
    ["en", "Left out, with an address or cookies over 64 KB: 1. Left out, as data: or javascript: links only the page can open: 1,200."],
    [
      "fr",
      `Écartés, leur adresse ou leurs cookies dépassant 64 Ko : 1. Écartés, car ce sont des liens data: ou javascript: que seule la page peut ouvrir : 1${nnbsp}200.`,
    ],
    [
      "ar",
      "المستبعدة لأن رابطها أو ملفات تعريف الارتباط الخاصة بها تتجاوز 64 ك.بايت: 1. المستبعدة لأنها روابط \u2066data:\u2069 أو \u2066javascript:\u2069 لا تفتحها إلا الصفحة: 1,200.",
    ],
  ])("are counted with why, data: and javascript: ones too, in %s", (language, expected) => {
    lang = language;
    expect(leftOutText(fitted)).toBe(expected);
  });
});
