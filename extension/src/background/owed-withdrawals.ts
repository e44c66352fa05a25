import { ext } from "../shared/ext";
import type { ProgramPort } from "./held-downloads";

// Hand-overs the browser took back while the program could not answer (it
// was stopped, or not listening): each withdrawal is sent again until the
// program answers it, so a dialog it shows after waking closes rather than
// offering a download the browser has. Kept in storage.local: the
// background may stop, and the browser may close, before the program
// answers.

const key = "owedWithdrawals";
const most = 64;
export const retryMs = 2000;

async function owed(): Promise<string[]> {
  try {
    const saved = (await ext.storage.local.get(key))[key];
    return Array.isArray(saved) ? saved.filter((id): id is string => typeof id === "string") : [];
  } catch {
    return [];
  }
}

async function keep(ids: string[]): Promise<void> {
  try {
    if (ids.length === 0) await ext.storage.local.remove(key);
    else await ext.storage.local.set({ [key]: ids.slice(-most) });
  } catch {
    // without storage the withdrawal is sent from memory only
  }
}

export interface Withdrawals {
  owe(id: string): void;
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
  const change = (edit: (ids: string[]) => string[]) => {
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
    for (const id of ids) {
      const report = await port.withdraw(id, limit);
      if (report !== "no answer" && report !== "unreachable") paid.add(id);
    }
    await change((now) => now.filter((id) => !paid.has(id)));
    if (paid.size < ids.length) later();
  };
  const pay = () => {
    paying ??= payOnce().finally(() => {
      paying = undefined;
    });
    return paying;
  };
  return {
    owe(id: string) {
      void change((ids) => (ids.includes(id) ? ids : [...ids, id])).then(later);
    },
    pay,
  };
}
