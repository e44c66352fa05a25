import { ext } from "../shared/ext";
import { t } from "../shared/i18n";
import { refusalHint } from "../shared/refusals";
import { NoAnswer, ProgramRefused, ProgramRejected } from "./program-client";

// The browser's notice: what became of something the user sent to the
// program, said where the user clicked. Each one has an id of its own
// unless it names a state (the program off, this browser refused), whose
// newest notice rightly takes the older one's place: one refusal never
// hides another the user has not read.
let told = 0;

// A notice takes its direction from its first letters, and many begin with
// Latin ones: the program's name, the program's own text. In a
// right-to-left language a right-to-left mark comes first, or the notice
// was laid out left to right and an Arabic sentence's full stop stood at
// its start.
const inReadingDirection = (text: string) => (ext.i18n.getMessage("@@bidi_dir") === "rtl" ? `\u200f${text}` : text);

export async function tell(title: string, message: string, id = `told-${Date.now()}-${++told}`): Promise<void> {
  try {
    await ext.notifications.create(id, {
      type: "basic",
      iconUrl: ext.runtime.getURL("icons/icon-48.png"),
      title: inReadingDirection(title),
      message: inReadingDirection(message),
    });
  } catch {
    // nothing more to say without notices
  }
}

export const refusedNoticeId = "refused";

// A text that ends a sentence already: its full stop, question or
// exclamation mark in any script ("؟", "。"), or an ellipsis, perhaps
// followed by closing quotes or brackets.
const ended = /[\p{Sentence_Terminal}…][\p{Pe}\p{Pf}"']*$/u;

// Texts told one after another, each but the last ended as a sentence:
// the program's own text ("Failed to open dialog: no page") comes without a
// full stop, and ran into the next sentence. One that ends already keeps
// its own mark.
export function sentences(...texts: string[]): string {
  const told = texts.map((text) => text.trim()).filter((text) => text !== "");
  return told.map((text, i) => (i === told.length - 1 || ended.test(text) ? text : `${text}.`)).join(" ");
}

// The program does not let this browser in: the approval it waits for, or
// the denial, in the browser's language.
export function tellRefused(refusal: string, more = ""): Promise<void> {
  return tell(t("refused"), sentences(refusalHint(refusal), more), refusedNoticeId);
}

// A caught download the program did not take goes on in the browser: why,
// then what became of it.
export function tellKept(why: string): Promise<void> {
  return tell(t("refusedDownload"), sentences(why, t("browserKeepsDownload")));
}

// Why a request to the program came to nothing, in the user's words where
// the reason is known; otherwise the program's own text, or the browser's
// (a page the extension may not read) as it stands.
export function failureText(e: unknown): string {
  if (e instanceof ProgramRefused) return refusalHint(e.text);
  if (e instanceof ProgramRejected) return t("actionFailed", e.text);
  if (e instanceof NoAnswer || e instanceof TypeError) return t("noAnswer");
  return e instanceof Error ? e.message : String(e);
}

// Waits for the program's answer to a hand-over of the user's; false, with
// a notice under `titleKey`, when it refused or never answered.
export async function answered(titleKey: string, sent: Promise<{ success: boolean; error: string | null }>): Promise<boolean> {
  let why: string;
  try {
    const answer = await sent;
    if (answer.success) return true;
    why = t("actionFailed", answer.error ?? "");
  } catch (e) {
    why = failureText(e);
  }
  await tell(t(titleKey), why);
  return false;
}
