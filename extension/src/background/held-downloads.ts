import type { ApiResponse, ShowDialogRequest } from "../shared/protocol";

// A browser download handed to the program stays held (paused) until the
// program says what became of it. Only its word "taken" (the record is
// stored) or "cancelled" (the user dropped the download in its dialog) lets
// the browser's copy go; every other end — the user's "Download in the
// browser", a program that died, hung or restarted, an outcome that never
// came — gives the download back to the browser.

export type Outcome = "taken" | "cancelled" | "given back";

// What the program reports of a hand-over, or why it could not say:
// "unreachable" when nothing listens or the connection closed without an
// answer, "no answer" when it did not answer in time (a program that hangs).
export type Report = Outcome | "waiting" | "taking" | "unknown" | "unreachable" | "no answer";

export interface Limits {
  answerMs: number; // for the program to answer at all
  holdMs: number; // for the user, while the program's dialog is open
  pollMs: number; // between two questions while the dialog is open
}

export const defaultLimits: Limits = { answerMs: 10_000, holdMs: 180_000, pollMs: 1_000 };

// Kept in storage.local for the real-browser checks, which cannot wait
// minutes; the options page offers neither.
export const limitKeys = ["handOverAnswerMs", "handOverHoldMs"] as const;

export function readLimits(raw: Record<string, unknown>): Limits {
  const ms = (v: unknown, d: number) => (typeof v === "number" && Number.isInteger(v) && v > 0 ? v : d);
  return {
    answerMs: ms(raw.handOverAnswerMs, defaultLimits.answerMs),
    holdMs: ms(raw.handOverHoldMs, defaultLimits.holdMs),
    pollMs: defaultLimits.pollMs,
  };
}

export interface HandOverRequest extends ShowDialogRequest {
  handover_id: string;
  answer_by: number;
  hold_until: number;
}

export type DialogAnswer = (ApiResponse & { handover_id?: string }) | "unreachable" | "no answer";

// The program, as the hand-over needs it; every call gives up after
// `timeoutMs`.
// Why the browser takes a hand-over back: "cancelled" when the user
// cancelled the download in the browser (it ends everywhere, and the
// program's dialog says so); otherwise the browser downloads it itself.
export type WithdrawReason = "cancelled";

export interface ProgramPort {
  showDialog(request: HandOverRequest, timeoutMs: number): Promise<DialogAnswer>;
  outcome(id: string, timeoutMs: number): Promise<Report>;
  withdraw(id: string, timeoutMs: number, reason?: WithdrawReason): Promise<Report>;
}

export interface Clock {
  now(): number; // milliseconds since the epoch, the clock the program shares
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const realClock: Clock = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

const isOutcome = (r: Report): r is Outcome => r === "taken" || r === "cancelled" || r === "given back";

// The hand-overs that wait for the program's word, by id; the WebSocket's
// news and its drops reach them here.
const watching = new Map<
  string,
  { news: (outcome: Outcome) => void; check: () => void; finished: () => void; cancelled: () => void }
>();

// A withdrawal the program did not answer (it was stopped, or gone) is
// owed: the browser has the download back, and the program must learn it
// when it can answer again, or its dialog would still offer the download.
let owe: (id: string, reason?: WithdrawReason) => void = () => undefined;
export function onUnansweredWithdrawal(record: (id: string, reason?: WithdrawReason) => void): void {
  owe = record;
}
// News that came before the dialog's answer.
const early = new Map<string, Outcome>();

export function handOverNews(id: string, outcome: string): void {
  if (outcome !== "taken" && outcome !== "cancelled" && outcome !== "given back") return;
  const watcher = watching.get(id);
  if (watcher) return watcher.news(outcome);
  early.set(id, outcome);
  if (early.size > 64) early.delete(early.keys().next().value!);
}

// The program's connection closed: each hand-over asks at once whether the
// program is still there.
export function connectionDropped(): void {
  for (const watcher of watching.values()) watcher.check();
}

export function heldCount(): number {
  return watching.size;
}

// The program stopped answering or the browser stopped waiting: the program
// is told so, and a hand-over it settled meanwhile keeps that end.
async function withdrawn(
  program: ProgramPort,
  id: string,
  limits: Limits,
  reason?: WithdrawReason,
): Promise<Outcome | "taking"> {
  const report = await program.withdraw(id, limits.answerMs, reason);
  if (report === "taken" || report === "cancelled") return report;
  if (report === "taking") return "taking";
  if (report === "no answer" || report === "unreachable") owe(id, reason);
  return reason ?? "given back";
}

// The browser finished the download while it was held (a pause the browser
// did not keep): the program's dialog must stop offering it at once.
export function finishedInBrowser(id: string): void {
  watching.get(id)?.finished();
}

// The user cancelled the held download in the browser (its list's Cancel):
// the program's dialog stops offering it at once and says so, and nothing
// starts it again. A cancel that comes before the program answered the
// hand-over is kept until the watch begins.
const cancelledEarly = new Set<string>();
export function cancelledInBrowser(id: string): void {
  const watcher = watching.get(id);
  if (watcher) return watcher.cancelled();
  cancelledEarly.add(id);
  if (cancelledEarly.size > 64) cancelledEarly.delete(cancelledEarly.values().next().value!);
}


// Offers one download to the program and resolves with its end.
export async function handOver(
  program: ProgramPort,
  request: ShowDialogRequest,
  limits: Limits = defaultLimits,
  clock: Clock = realClock,
  newId: () => string = () => crypto.randomUUID(),
): Promise<Outcome> {
  const id = newId();
  const start = clock.now();
  const body: HandOverRequest = {
    ...request,
    handover_id: id,
    answer_by: start + limits.answerMs,
    hold_until: start + limits.answerMs + limits.holdMs,
  };
  const answer = await program.showDialog(body, limits.answerMs);
  if (answer === "no answer" || answer === "unreachable") {
    // The request may still be served, or have been read before its
    // connection closed without an answer (the browser cannot tell that from
    // a program that does not listen): a program that serves it after
    // answer_by opens nothing, and the withdrawal says so in the meantime.
    const end = await withdrawn(program, id, limits);
    return end === "taking" ? watch(program, id, limits, clock, clock.now() + limits.answerMs) : end;
  }
  if (!answer.success) return "given back";
  return watch(program, id, limits, clock, body.hold_until);
}

// A background that was stopped while a download was held starts again
// without its timers: it asks the program what became of the hand-over and
// waits on where the program still offers it.
export async function resumeWatch(
  program: ProgramPort,
  id: string,
  holdUntil: number,
  limits: Limits = defaultLimits,
  clock: Clock = realClock,
): Promise<Outcome> {
  const report = await program.outcome(id, limits.answerMs);
  if (isOutcome(report)) return report;
  if (report === "waiting" || report === "taking") {
    return watch(program, id, limits, clock, Math.max(holdUntil, clock.now() + limits.pollMs));
  }
  if (report === "no answer") {
    const end = await withdrawn(program, id, limits);
    return end === "taking" ? watch(program, id, limits, clock, clock.now() + limits.answerMs) : end;
  }
  return "given back";
}

function watch(program: ProgramPort, id: string, limits: Limits, clock: Clock, deadline: number): Promise<Outcome> {
  return new Promise<Outcome>((resolve) => {
    let ended = false;
    let asking = false;
    let poll: unknown;
    let limit: unknown;
    let graceUsed = false;
    const end = (outcome: Outcome) => {
      if (ended) return;
      ended = true;
      clock.clearTimeout(poll);
      clock.clearTimeout(limit);
      watching.delete(id);
      resolve(outcome);
    };
    const ask = async () => {
      if (ended || asking) return;
      asking = true;
      const report = await program.outcome(id, limits.answerMs);
      asking = false;
      if (ended) return;
      if (isOutcome(report)) return end(report);
      // Nothing listens, or a program that started again never saw it. A
      // program that does not listen now may still show the dialog later.
      if (report === "unreachable" || report === "unknown") {
        if (report === "unreachable") owe(id);
        return end("given back");
      }
      clock.clearTimeout(poll);
      poll = clock.setTimeout(() => void ask(), limits.pollMs);
    };
    const timeUp = async () => {
      if (ended) return;
      const outcome = await withdrawn(program, id, limits);
      if (outcome !== "taking") return end(outcome);
      // The user pressed Start just in time: the record is being stored.
      if (graceUsed) return end("given back");
      graceUsed = true;
      limit = clock.setTimeout(() => void timeUp(), limits.answerMs);
    };
    const withdrawnBy = async (reason?: WithdrawReason) => {
      if (ended) return;
      const outcome = await withdrawn(program, id, limits, reason);
      // The user pressed Start at that moment: the program has a copy too.
      end(outcome === "taking" ? "taken" : outcome);
    };
    watching.set(id, {
      news: end,
      check: () => void ask(),
      finished: () => void withdrawnBy(),
      cancelled: () => void withdrawnBy("cancelled"),
    });
    const told = early.get(id);
    if (told) {
      early.delete(id);
      return end(told);
    }
    if (cancelledEarly.delete(id)) return void withdrawnBy("cancelled");
    limit = clock.setTimeout(() => void timeUp(), Math.max(0, deadline - clock.now()));
    poll = clock.setTimeout(() => void ask(), limits.pollMs);
  });
}
