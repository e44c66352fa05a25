import { ext } from "../shared/ext";
import { t } from "../shared/i18n";
import { isInstallRefusal, linkTooLong, tooLongText } from "../shared/refusals";
import { loadSettings } from "../shared/settings";
import { eraseFromHistory } from "./download-leftovers";
import { catchVerdict, isHandOverAddress } from "./filters";
import { discard, quietly, restartInBrowser, startInBrowser } from "./hand-back";
import { programCanFetch, requestLog } from "./observed-requests";
import {
  cancelledInBrowser,
  finishedInBrowser,
  handOver,
  limitKeys,
  onUnansweredWithdrawal,
  readLimits,
  resumeWatch,
  type Outcome,
  type ProgramPort,
} from "./held-downloads";
import { holdState } from "./hold-state";
import { tellKept, tellRefused } from "./notices";
import { owedWithdrawals, type Withdrawals } from "./owed-withdrawals";
import { isOwnDownload } from "./own-downloads";
import { cookiesFor, cookieStoreOf } from "./page-cookies";
import { compact, ProgramClient } from "./program-client";

type Item = chrome.downloads.DownloadItem & { cookieStoreId?: string };

// The tab a download came from, when the observation saw its request.
export const requestTabs = new Map<string, number>();

export function baseName(path: string): string | undefined {
  const name = path.split(/[\\/]/).pop() ?? "";
  return name === "" ? undefined : name;
}

// Firefox reports the name it chose in its own folder, where a file of the
// plain name may exist already: "t01(1).bin". The program saves into its
// folder, so it is offered the plain name when the counter is the
// browser's: the address names the plain file, or another download in the
// browser's list holds it in that folder.
const counted = /^(.*\S) ?\((\d+)\)(\.[^.()\s]+)?$/;

function addressName(url: string): string | undefined {
  try {
    return baseName(decodeURIComponent(new URL(url).pathname));
  } catch {
    return undefined;
  }
}

export async function withoutBrowserCounter(item: Item, name: string): Promise<string> {
  const match = counted.exec(name);
  if (!match) return name;
  const plain = match[1] + (match[3] ?? "");
  if ([item.finalUrl, item.url].some((url) => url && addressName(url) === plain)) return plain;
  const folder = item.filename.slice(0, item.filename.length - name.length);
  try {
    const others = await ext.downloads.search({ filename: folder + plain });
    return others.some((d) => d.id !== item.id) ? plain : name;
  } catch {
    return name;
  }
}

function sizeOf(item: Item): number | undefined {
  if (item.totalBytes > 0) return item.totalBytes;
  if (item.fileSize > 0) return item.fileSize;
  return undefined;
}

const addressOf = (item: Item) => item.finalUrl || item.url;

const paused = new Set<number>();
const decided = new Set<number>();

// Stops the transfer while the program is asked. Only downloads the
// extension could hand over are touched.
export async function holdEarly(item: Item): Promise<void> {
  if (isOwnDownload(item) || !isHandOverAddress(addressOf(item))) return;
  if (item.state !== "in_progress") return;
  const settings = await loadSettings();
  if (!settings.catchDownloads) return;
  paused.add(item.id);
  await quietly(ext.downloads.pause(item.id));
}

async function current(id: number): Promise<Item | undefined> {
  try {
    return (await ext.downloads.search({ id }))[0] as Item | undefined;
  } catch {
    return undefined;
  }
}

// Held, or still running while the pause is on its way (hold-state.ts reads
// each browser's own report).
const stillHeld = (now: Item) => ["held", "running"].includes(holdState(now));
// The user cancelled it in the browser's own list: it ends there, and
// nothing starts it again.
const cancelledByUser = (now: Item | undefined) => now !== undefined && holdState(now) === "cancelled";

// Lets a held download go on in the browser. One that cannot resume is
// started again rather than left dead in the list: the user asked for it.
async function release(item: Item, filename: string | undefined): Promise<void> {
  if (!paused.delete(item.id)) return;
  const now = await current(item.id);
  if (now && (!stillHeld(now) || (now.state === "in_progress" && !now.paused))) return; // running, done or failed
  const name = baseName(now?.filename ?? "") ?? filename;
  if (now?.canResume === false) return restartInBrowser({ ...item, ...now }, name);
  try {
    await ext.downloads.resume(item.id);
  } catch {
    // A copy that completed meanwhile is the user's file already: the
    // restart keeps it.
    await restartInBrowser({ ...item, ...now }, name);
  }
}

// The downloads held for a hand-over, kept in storage.local so that a
// background stopped meanwhile (Chromium stops an idle worker) and a
// browser closed meanwhile (which cancels a held download at exit, or keeps
// it paused) take them up again when they start: storage.session is emptied
// by a browser restart. One key per hand-over, so two at once never write
// over each other, and a download id the browser hands out again after a
// restart never mixes two records.
const heldPrefix = "held:";
interface HeldRecord {
  handOver: string;
  holdUntil: number;
  filename?: string;
  item: Item;
}

async function heldRecords(): Promise<Record<string, HeldRecord>> {
  try {
    const saved = await ext.storage.local.get(null);
    const held: Record<string, HeldRecord> = {};
    for (const [key, value] of Object.entries(saved)) {
      if (key.startsWith(heldPrefix)) held[key.slice(heldPrefix.length)] = value as HeldRecord;
    }
    return held;
  } catch {
    return {};
  }
}

async function keepHeld(handOverId: string, record: HeldRecord | undefined): Promise<void> {
  try {
    if (record) await ext.storage.local.set({ [heldPrefix + handOverId]: record });
    else await ext.storage.local.remove(heldPrefix + handOverId);
  } catch {
    // without storage a stopped background cannot take it up again
  }
}

// The hand-overs this run of the background looks after, and the download
// each one holds.
const ownHandOvers = new Set<string>();
const activeHandOvers = new Map<number, string>();

// The browser's copy goes: the program stored the download or the user
// cancelled it there. A copy the browser finished anyway (a pause that came
// too late) is the user's file: it stays.
async function letGo(id: number): Promise<void> {
  paused.delete(id);
  await discard(id);
}

// The download a record names, found again: by its id within one run of
// the browser, by its address and start after a restart (Firefox numbers
// its downloads again; Chromium may give the id to another download).
async function sameDownload(saved: Item): Promise<Item | undefined> {
  const byId = await current(saved.id);
  if (byId && byId.url === saved.url && byId.startTime === saved.startTime) return byId;
  try {
    const found = (await ext.downloads.search({ url: saved.url })) as Item[];
    return found.find((d) => d.startTime === saved.startTime);
  } catch {
    return undefined;
  }
}

let withdrawals: Withdrawals | undefined;
function owedList(): Withdrawals {
  withdrawals ??= owedWithdrawals(
    () => new ProgramClient(cachedPort).handOvers,
    async () => readLimits(await ext.storage.local.get([...limitKeys])).answerMs,
  );
  return withdrawals;
}
let cachedPort = 7899;

// Sends the withdrawals the program did not answer before (on the
// background's start, and whenever the program's socket opens).
export async function payOwedWithdrawals(): Promise<void> {
  cachedPort = (await loadSettings()).port;
  await owedList().pay();
}

// Takes up a hand-over an earlier run held: it waits for the program's
// word again; a download the browser lost meanwhile (cancelled at exit) is
// started again in the browser unless the program has it.
async function takeUp(handOverId: string, record: HeldRecord): Promise<void> {
  const item = await sameDownload(record.item);
  if (item) {
    decided.add(item.id);
    paused.add(item.id);
  }
  let outcome: Outcome = "given back";
  try {
    if (item?.state === "complete") {
      // The browser has the file: the program's dialog must not offer it.
      owedList().owe(handOverId);
      return;
    }
    const settings = await loadSettings();
    cachedPort = settings.port;
    const limits = readLimits(await ext.storage.local.get([...limitKeys]));
    const client = new ProgramClient(settings.port);
    if (item) activeHandOvers.set(item.id, handOverId);
    outcome = await resumeWatch(client.handOvers, handOverId, record.holdUntil, limits);
  } catch {
    outcome = "given back";
  } finally {
    if (item) activeHandOvers.delete(item.id);
    await giveOrLet(item, record, outcome);
    await keepHeld(handOverId, undefined);
  }
}

async function giveOrLet(item: Item | undefined, record: HeldRecord, outcome: Outcome): Promise<void> {
  if (item?.state === "complete") return;
  if (outcome !== "given back") {
    if (item) await letGo(item.id);
    else await eraseFromHistory(record.item);
    return;
  }
  const name = baseName(item?.filename ?? "") ?? record.filename;
  if (item && stillHeld(item)) return release(item, name);
  // Gone from the list, or ended by the browser (closed at exit): the user
  // asked for it, so the browser downloads it again.
  if (item) return restartInBrowser({ ...record.item, ...item }, name);
  await startInBrowser(record.item, name);
}

// At the background's start: each download an earlier run held waits for
// its hand-over's end again, or goes back to the browser.
export async function resumeHeldDownloads(): Promise<void> {
  for (const [handOverId, record] of Object.entries(await heldRecords())) {
    if (ownHandOvers.has(handOverId)) continue;
    ownHandOvers.add(handOverId);
    void takeUp(handOverId, record);
  }
}

// Offers a download to the program; true when the program stored it or the
// user cancelled it in the program's dialog (the browser's copy is then
// cancelled and erased). Every other end leaves the download to the
// browser, resumed.
export async function offerDownload(item: Item, filename: string | undefined): Promise<boolean> {
  if (decided.has(item.id)) return false;
  decided.add(item.id);
  let handOverId: string | undefined;
  try {
    const settings = await loadSettings();
    const url = addressOf(item);
    const seen = requestLog.forDownload([item.finalUrl, item.url]);
    const verdict = catchVerdict(
      {
        url,
        filename,
        size: sizeOf(item) ?? seen?.size,
        method: seen?.method,
        byExtension: isOwnDownload(item),
      },
      settings,
    );
    if (verdict !== "catch") return false;
    if (!paused.has(item.id)) {
      paused.add(item.id);
      await quietly(ext.downloads.pause(item.id));
    }
    const client = new ProgramClient(settings.port);
    const { status, refusal } = await client.check();
    if (!status) {
      // The browser keeps it; a program that refuses this browser says why.
      if (refusal !== undefined) await tellRefused(refusal);
      return false;
    }
    const now = await current(item.id);
    if (!now || !stillHeld(now)) return false; // finished in the browser first
    const tabId = requestTabs.get(url) ?? requestTabs.get(item.url);
    let tab: chrome.tabs.Tab | undefined;
    if (tabId !== undefined) tab = await ext.tabs.get(tabId).catch(() => undefined);
    const storeId = item.cookieStoreId ?? (await cookieStoreOf(tab)) ?? (item.incognito ? "1" : undefined);
    const cookies = await cookiesFor(url, storeId, tab?.url ?? item.referrer);
    // A request the program would refuse is never sent, nor held for.
    const request = compact({ url, referrer: item.referrer, filename, cookies });
    const long = linkTooLong(request);
    if (long) {
      await tellKept(tooLongText(long));
      return false;
    }
    const limits = readLimits(await ext.storage.local.get([...limitKeys]));
    cachedPort = settings.port;
    handOverId = crypto.randomUUID();
    ownHandOvers.add(handOverId);
    activeHandOvers.set(item.id, handOverId);
    await keepHeld(handOverId, {
      handOver: handOverId,
      holdUntil: Date.now() + limits.answerMs + limits.holdMs,
      ...(filename ? { filename } : {}),
      item: { ...item },
    });
    // The program's refusal (a full list of hand-overs, say) is told: the
    // browser goes on with the download, and the user learns why.
    // So is a program that took the request and never answered it (it was
    // stopped, or hangs), as the menu items tell it.
    let refused: string | undefined;
    let unanswered = false;
    const port = client.handOvers;
    const told: ProgramPort = {
      ...port,
      showDialog: async (body, timeoutMs) => {
        const answer = await port.showDialog(body, timeoutMs);
        if (typeof answer === "object" && !answer.success) refused = answer.error ?? "";
        unanswered = answer === "no answer";
        return answer;
      },
    };
    const id = handOverId;
    const outcome = await handOver(told, request, limits, undefined, () => id);
    if (refused !== undefined && isInstallRefusal(refused)) await tellRefused(refused);
    else if (refused !== undefined) await tellKept(t("actionFailed", refused));
    // The browser's copy is no longer watched: the cancel below is the
    // extension's own.
    activeHandOvers.delete(item.id);
    if (cancelledByUser(await current(item.id))) return true;
    if (unanswered && outcome === "given back") await tellKept(t("noAnswer"));
    if (outcome === "given back") return false;
    await letGo(item.id);
    return true;
  } catch {
    return false;
  } finally {
    activeHandOvers.delete(item.id);
    if (handOverId) await keepHeld(handOverId, undefined);
    await release(item, filename);
  }
}

// Chromium names the file after reporting the download (in
// onDeterminingFilename, or a later change); an automated or managed
// browser may skip that step, so the offer goes without a name after a
// short wait.
export const nameWaitMs = 1500;
const names = new Map<number, string | undefined>();
const nameWaiters = new Map<number, (name: string | undefined) => void>();
const heldNames = new Map<number, () => void>(); // Chromium's suggest, held
const outcomes = new Map<number, boolean>();

function nameKnown(id: number, name: string | undefined): void {
  names.set(id, name);
  nameWaiters.get(id)?.(name);
}

function waitForName(id: number): Promise<string | undefined> {
  if (names.has(id)) return Promise.resolve(names.get(id));
  return new Promise((resolve) => {
    const timer = setTimeout(() => done(undefined), nameWaitMs);
    const done = (name: string | undefined) => {
      clearTimeout(timer);
      nameWaiters.delete(id);
      resolve(name);
    };
    nameWaiters.set(id, done);
  });
}

function settle(id: number, taken: boolean): void {
  outcomes.set(id, taken);
  const suggest = heldNames.get(id);
  heldNames.delete(id);
  if (suggest && !taken) suggest();
}

// A download the program could not fetch again (a form's POST answer) is
// never held: the browser finishes it untouched.
const mayHandOver = (item: Item) =>
  !isOwnDownload(item) &&
  isHandOverAddress(addressOf(item)) &&
  programCanFetch(requestLog.forDownload([item.finalUrl, item.url]));

// Long enough for a closing browser to end its background first.
export const closingMs = 2000;

export function watchDownloads(): void {
  onUnansweredWithdrawal((id) => owedList().owe(id));
  // A download the browser completed while held (a pause it did not keep)
  // is the browser's: the program's dialog stops offering it at once.
  ext.downloads.onChanged.addListener((delta) => {
    const handOverId = activeHandOvers.get(delta.id);
    if (!handOverId) return;
    if (delta.state?.current === "complete") return finishedInBrowser(handOverId);
    // Chromium reports the user's cancel as an interruption; Firefox its own
    // pause the same way, which is read as the hold. Chromium cancels a held
    // download the same way when it closes, and the background goes with
    // it: a cancel still there a moment later is the user's, while a browser
    // that closed takes the download up again when it starts.
    if (delta.state?.current !== "interrupted") return;
    setTimeout(() => {
      void current(delta.id).then((now) => {
        if (cancelledByUser(now) && activeHandOvers.get(delta.id) === handOverId) cancelledInBrowser(handOverId);
      });
    }, closingMs);
  });
  const determining = ext.downloads.onDeterminingFilename;
  ext.downloads.onCreated.addListener((item: Item) => {
    if (!mayHandOver(item) || item.state !== "in_progress") return;
    void (async () => {
      if (!programCanFetch(await requestLog.whenAnswered([item.finalUrl, item.url]))) {
        settle(item.id, false);
        return;
      }
      await holdEarly(item);
      // Firefox knows the file name when it reports the download.
      const firefoxName = baseName(item.filename);
      const name = firefoxName
        ? await withoutBrowserCounter(item, firefoxName)
        : determining
          ? await waitForName(item.id)
          : undefined;
      settle(item.id, await offerDownload(item, name));
    })();
  });
  if (determining) {
    determining.addListener((item, suggest) => {
      if (!mayHandOver(item)) return;
      nameKnown(item.id, baseName(item.filename));
      const outcome = outcomes.get(item.id);
      if (outcome === false) return; // decided already: the browser goes on
      if (outcome === true) return true; // taken: cancelled, nothing to name
      // Held until the program answers.
      heldNames.set(item.id, () => suggest());
      return true;
    });
    ext.downloads.onChanged.addListener((delta) => {
      if (delta.filename?.current) nameKnown(delta.id, baseName(delta.filename.current));
    });
  }
  ext.downloads.onErased.addListener((id) => {
    for (const m of [decided, paused, names, outcomes]) m.delete(id);
  });
}
