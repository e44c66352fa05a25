import { ext } from "../shared/ext";
import type { ProgramPort, WithdrawReason } from "./held-downloads";

// Hand-overs the browser took back while the program could not answer (it
// was stopped, or not listening): each withdrawal is sent again until the
// program answers it, so a dialog it shows after waking closes rather than
// offering a download the browser has. Kept in storage.local: the
// background may stop, and the browser may close, before the program
// answers.

const key = "owedWithdrawals";
const most = 64;
export const retryMs = 2000;

// A hand-over id, or the id and its reason: a download the user cancelled
// in the browser is withdrawn as cancelled, so the dialog says so.
type Owed = string | { id: string; reason: WithdrawReason };
const idOf = (entry: Owed) => (typeof entry === "string" ? entry : entry.id);
function isOwed(entry: unknown): entry is Owed {
  if (typeof entry === "string") return true;
  const owedEntry = entry as { id?: unknown; reason?: unknown } | null;
  return typeof owedEntry?.id === "string" && owedEntry.reason === "cancelled";
}

async function owed(): Promise<Owed[]> {
  try {
    const saved = (await ext.storage.local.get(key))[key];
    return Array.isArray(saved) ? saved.filter(isOwed) : [];
  } catch {
    return [];
  }
}

async function keep(ids: Owed[]): Promise<void> {
  try {
    if (ids.length === 0) await ext.storage.local.remove(key);
    else await ext.storage.local.set({ [key]: ids.slice(-most) });
  } catch {
    // without storage the withdrawal is sent from memory only
  }
}

export interface Withdrawals {
  owe(id: string, reason?: WithdrawReason): void;
  // Sends every owed withdrawal once; those the program answered are paid.
  pay(): Promise<void>;
}

export function owedWithdrawals(
  program: () => ProgramPort,
  answerMs: () => Promise<number>,
  timers: { setTimeout(fn: () => void, ms: number): unknown } = { setTimeout: (fn, ms) => setTimeout(fn, ms) },
): Withdrawals {
  let paying: Promise<void> | undefined;
  let retry: unknown;
  // One change of the list at a time: an owed id must not be lost between
  // a read and a write.
  let writes: Promise<unknown> = Promise.resolve();
  const change = (edit: (ids: Owed[]) => Owed[]) => {
    writes = writes.then(async () => keep(edit(await owed())));
    return writes;
  };
  const later = () => {
    if (retry !== undefined) return;
    retry = timers.setTimeout(() => {
      retry = undefined;
      void pay();
    }, retryMs);
  };
  const payOnce = async () => {
    await writes;
    const ids = await owed();
    if (ids.length === 0) return;
    const limit = await answerMs();
    const port = program();
    const paid = new Set<string>();
    for (const entry of ids) {
      const id = idOf(entry);
      const report = await port.withdraw(id, limit, typeof entry === "string" ? undefined : entry.reason);
      if (report !== "no answer" && report !== "unreachable") paid.add(id);
    }
    await change((now) => now.filter((entry) => !paid.has(idOf(entry))));
    if (paid.size < ids.length) later();
  };
  const pay = () => {
    paying ??= payOnce().finally(() => {
      paying = undefined;
    });
    return paying;
  };
  return {
    owe(id: string, reason?: WithdrawReason) {
      // A cancel owed later takes the place of a plain withdrawal of the
      // same hand-over; a plain one never replaces a cancel.
      void change((ids) => {
        if (!reason) return ids.some((e) => idOf(e) === id) ? ids : [...ids, id];
        return [...ids.filter((e) => idOf(e) !== id), { id, reason }];
      }).then(later);
    },
    pay,
  };
}
