import { ext } from "../shared/ext";
import { loadSettings } from "../shared/settings";
import { catchVerdict, isHandOverAddress } from "./filters";
import { discard, quietly, restartInBrowser } from "./hand-back";
import { programCanFetch, requestLog } from "./observed-requests";
import { handOver, limitKeys, readLimits, resumeWatch } from "./held-downloads";
import { cookiesFor, cookieStoreOf } from "./page-cookies";
import { compact, ProgramClient } from "./program-client";

type Item = chrome.downloads.DownloadItem & { cookieStoreId?: string };

// The tab a download came from, when the observation saw its request.
export const requestTabs = new Map<string, number>();

export function baseName(path: string): string | undefined {
  const name = path.split(/[\\/]/).pop() ?? "";
  return name === "" ? undefined : name;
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
  if (item.byExtensionId === ext.runtime.id || !isHandOverAddress(addressOf(item))) return;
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

// Firefox reports its pause as an interruption ("USER_CANCELED"), marked
// paused and resumable only once it kept part of the file (never, when the
// server cannot resume): either way it is the hold, not an end.
const stillHeld = (now: Item) =>
  now.state === "in_progress" || now.paused || (now.state === "interrupted" && now.error === "USER_CANCELED");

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
    // A copy that completed meanwhile is the user's file already.
    if ((await current(item.id))?.state !== "complete") await restartInBrowser({ ...item, ...now }, name);
  }
}

// The downloads held for a hand-over, kept in storage.session so that a
// background stopped meanwhile (Chromium stops an idle worker) takes them
// up again when it starts.
// One key per download, so two hand-overs at once never write over each other.
const heldPrefix = "held:";
interface HeldRecord {
  handOver: string;
  holdUntil: number;
  filename?: string;
  item: Item;
}

async function heldRecords(): Promise<Record<string, HeldRecord>> {
  try {
    const saved = await ext.storage.session.get(null);
    const held: Record<string, HeldRecord> = {};
    for (const [key, value] of Object.entries(saved)) {
      if (key.startsWith(heldPrefix)) held[key.slice(heldPrefix.length)] = value as HeldRecord;
    }
    return held;
  } catch {
    return {};
  }
}

async function keepHeld(id: number, record: HeldRecord | undefined): Promise<void> {
  try {
    if (record) await ext.storage.session.set({ [heldPrefix + id]: record });
    else await ext.storage.session.remove(heldPrefix + id);
  } catch {
    // without session storage a stopped background cannot take it up again
  }
}

// The browser's copy goes: the program stored the download or the user
// cancelled it there. A copy the browser finished anyway (a pause that came
// too late) is the user's file: it stays.
async function letGo(id: number): Promise<void> {
  paused.delete(id);
  if ((await current(id))?.state === "complete") return;
  await discard(id);
}

// At the background's start: each download an earlier run held waits for
// its hand-over's end again, or goes back to the browser.
export async function resumeHeldDownloads(): Promise<void> {
  for (const [key, record] of Object.entries(await heldRecords())) {
    const id = Number(key);
    if (decided.has(id)) continue;
    decided.add(id);
    paused.add(id);
    void (async () => {
      let gone = false;
      try {
        const now = await current(id);
        if (!now || !stillHeld(now)) return;
        const settings = await loadSettings();
        const limits = readLimits(await ext.storage.local.get([...limitKeys]));
        const client = new ProgramClient(settings.port);
        const outcome = await resumeWatch(client.handOvers, record.handOver, record.holdUntil, limits);
        if (outcome !== "given back") {
          await letGo(id);
          gone = true;
        }
      } catch {
        // given back below
      } finally {
        await keepHeld(id, undefined);
        if (!gone) await release(record.item, record.filename);
      }
    })();
  }
}

// Offers a download to the program; true when the program stored it or the
// user cancelled it in the program's dialog (the browser's copy is then
// cancelled and erased). Every other end leaves the download to the
// browser, resumed.
export async function offerDownload(item: Item, filename: string | undefined): Promise<boolean> {
  if (decided.has(item.id)) return false;
  decided.add(item.id);
  let kept = false;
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
        byExtension: item.byExtensionId === ext.runtime.id,
      },
      settings,
    );
    if (verdict !== "catch") return false;
    if (!paused.has(item.id)) {
      paused.add(item.id);
      await quietly(ext.downloads.pause(item.id));
    }
    const client = new ProgramClient(settings.port);
    if (!(await client.status())) return false;
    const now = await current(item.id);
    if (!now || !stillHeld(now)) return false; // finished in the browser first
    const tabId = requestTabs.get(url) ?? requestTabs.get(item.url);
    let tab: chrome.tabs.Tab | undefined;
    if (tabId !== undefined) tab = await ext.tabs.get(tabId).catch(() => undefined);
    const storeId = item.cookieStoreId ?? (await cookieStoreOf(tab)) ?? (item.incognito ? "1" : undefined);
    const cookies = await cookiesFor(url, storeId, tab?.url ?? item.referrer);
    const limits = readLimits(await ext.storage.local.get([...limitKeys]));
    const handOverId = crypto.randomUUID();
    kept = true;
    await keepHeld(item.id, {
      handOver: handOverId,
      holdUntil: Date.now() + limits.answerMs + limits.holdMs,
      ...(filename ? { filename } : {}),
      item: { ...item },
    });
    const request = compact({ url, referrer: item.referrer, filename, cookies });
    const outcome = await handOver(client.handOvers, request, limits, undefined, () => handOverId);
    if (outcome === "given back") return false;
    await letGo(item.id);
    return true;
  } catch {
    return false;
  } finally {
    if (kept) await keepHeld(item.id, undefined);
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
  item.byExtensionId !== ext.runtime.id &&
  isHandOverAddress(addressOf(item)) &&
  programCanFetch(requestLog.forDownload([item.finalUrl, item.url]));

export function watchDownloads(): void {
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
      const name = baseName(item.filename) ?? (determining ? await waitForName(item.id) : undefined);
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
