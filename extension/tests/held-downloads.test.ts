import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  connectionDropped,
  defaultLimits,
  handOver,
  handOverNews,
  heldCount,
  onUnansweredWithdrawal,
  readLimits,
  type DialogAnswer,
  type HandOverRequest,
  type Outcome,
  type ProgramPort,
  type Report,
} from "../src/background/held-downloads";

// A program whose every answer the case sets, recording what it was asked.
// "hang" never answers: the call ends with "no answer" at its time limit,
// as the real client's does.
type Reply<T> = T | "hang";
interface Script {
  dialog: Reply<DialogAnswer>;
  outcome: () => Reply<Report>;
  withdraw: () => Reply<Report>;
}

const asked: string[] = [];
let sent: HandOverRequest | undefined;

function program(script: Script): ProgramPort {
  const reply = <T>(value: Reply<T>, timeoutMs: number, hung: T): Promise<T> =>
    value === "hang" ? new Promise((resolve) => setTimeout(() => resolve(hung), timeoutMs)) : Promise.resolve(value);
  return {
    showDialog: (request, timeoutMs) => {
      asked.push("show-dialog");
      sent = request;
      return reply(script.dialog, timeoutMs, "no answer" as DialogAnswer);
    },
    outcome: (_id, timeoutMs) => {
      asked.push("outcome");
      return reply(script.outcome(), timeoutMs, "no answer" as Report);
    },
    withdraw: (_id, timeoutMs) => {
      asked.push("withdraw");
      return reply(script.withdraw(), timeoutMs, "no answer" as Report);
    },
  };
}

const opened: DialogAnswer = { success: true, error: null, handover_id: "h-1" };
const limits = { answerMs: 10_000, holdMs: 180_000, pollMs: 1_000 };
const clock = {
  now: () => Date.now(),
  setTimeout: (fn: () => void, ms: number) => setTimeout(fn, ms),
  clearTimeout: (h: unknown) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

// Runs a hand-over to its end under fake time; `during` acts while it waits.
async function run(script: Script, during?: () => void | Promise<void>, waitMs = 0): Promise<{ outcome: Outcome; afterMs: number }> {
  const start = Date.now();
  let outcome: Outcome | undefined;
  const pending = handOver(program(script), { url: "https://files.test/a.bin" }, limits, clock, () => "h-1").then(
    (o) => (outcome = o),
  );
  await vi.advanceTimersByTimeAsync(waitMs);
  await during?.();
  for (let i = 0; i < 400 && outcome === undefined; i++) await vi.advanceTimersByTimeAsync(1_000);
  await pending;
  return { outcome: outcome!, afterMs: Date.now() - start };
}

beforeEach(() => {
  vi.useFakeTimers({ now: 1_700_000_000_000 });
  asked.length = 0;
  sent = undefined;
});
afterEach(() => {
  vi.useRealTimers();
  expect(heldCount()).toBe(0);
});

describe("a held browser download", () => {
  it("tells the program how long the browser waits, in the clock both share", async () => {
    await run({ dialog: opened, outcome: () => "taken", withdraw: () => "given back" });
    expect(sent).toEqual({
      url: "https://files.test/a.bin",
      handover_id: "h-1",
      answer_by: 1_700_000_000_000 + 10_000,
      hold_until: 1_700_000_000_000 + 10_000 + 180_000,
    });
  });

  it.each<[string, Script, Outcome]>([
    ["stored by the program", { dialog: opened, outcome: () => "taken", withdraw: () => "given back" }, "taken"],
    ["cancelled in the program's dialog", { dialog: opened, outcome: () => "cancelled", withdraw: () => "given back" }, "cancelled"],
    ["let go by \"Download in the browser\"", { dialog: opened, outcome: () => "given back", withdraw: () => "given back" }, "given back"],
    ["asked of a program that cannot open its dialog", { dialog: { success: false, error: "Failed to open dialog: no page" }, outcome: () => "waiting", withdraw: () => "given back" }, "given back"],
    ["asked of no program at all", { dialog: "unreachable", outcome: () => "unreachable", withdraw: () => "unreachable" }, "given back"],
    ["asked of a program that died with its dialog open", { dialog: opened, outcome: () => "unreachable", withdraw: () => "unreachable" }, "given back"],
    ["asked of a program that started again", { dialog: opened, outcome: () => "unknown", withdraw: () => "given back" }, "given back"],
  ])("ends as the program says when %s", async (_name, script, expected) => {
    expect((await run(script)).outcome).toBe(expected);
  });

  it("goes on in the browser when the program does not answer within the answer limit, and says so", async () => {
    const { outcome, afterMs } = await run({ dialog: "hang", outcome: () => "hang", withdraw: () => "hang" });
    expect(outcome).toBe("given back");
    // The dialog's answer, then the withdrawal, each at most the limit.
    expect(afterMs).toBeLessThanOrEqual(2 * limits.answerMs);
    expect(asked).toEqual(["show-dialog", "withdraw"]);
  });

  it("keeps a hand-over the user settled while the answer was late", async () => {
    expect((await run({ dialog: "hang", outcome: () => "waiting", withdraw: () => "taken" })).outcome).toBe("taken");
  });

  it("waits for the user while the dialog is open, then withdraws it at the hold limit", async () => {
    const { outcome, afterMs } = await run({ dialog: opened, outcome: () => "waiting", withdraw: () => "given back" });
    expect(outcome).toBe("given back");
    expect(afterMs).toBeGreaterThanOrEqual(limits.answerMs + limits.holdMs - 1_000);
    expect(afterMs).toBeLessThanOrEqual(limits.answerMs + limits.holdMs + 1_000);
    expect(asked.at(-1)).toBe("withdraw");
  });

  it("erases nothing when the hold ends while the record is still being stored, unless it is stored", async () => {
    let storing = true;
    const script: Script = { dialog: opened, outcome: () => "waiting", withdraw: () => (storing ? "taking" : "taken") };
    const { outcome } = await run(script, () => void (storing = false), limits.answerMs + limits.holdMs + 500);
    expect(outcome).toBe("taken");
  });

  it("takes the WebSocket's news at once, before the next question", async () => {
    const { outcome, afterMs } = await run(
      { dialog: opened, outcome: () => "waiting", withdraw: () => "given back" },
      () => handOverNews("h-1", "cancelled"),
      200,
    );
    expect(outcome).toBe("cancelled");
    expect(afterMs).toBeLessThan(limits.pollMs + 1_000);
  });

  it("keeps news that came before the dialog's answer", async () => {
    handOverNews("h-1", "taken");
    expect((await run({ dialog: opened, outcome: () => "waiting", withdraw: () => "given back" })).outcome).toBe("taken");
  });

  it("asks at once when the connection drops, and gives the download back when nothing answers", async () => {
    let alive = true;
    const script: Script = {
      dialog: opened,
      outcome: () => (alive ? "waiting" : "unreachable"),
      withdraw: () => (alive ? "given back" : "unreachable"),
    };
    const { outcome, afterMs } = await run(
      script,
      () => {
        alive = false;
        connectionDropped();
      },
      5_500,
    );
    expect(outcome).toBe("given back");
    expect(afterMs).toBeLessThan(7_000);
  });

  it("keeps waiting through a dropped connection when the program is still there", async () => {
    let state: Report = "waiting";
    const { outcome } = await run(
      { dialog: opened, outcome: () => state, withdraw: () => "given back" },
      async () => {
        connectionDropped();
        await vi.advanceTimersByTimeAsync(3_000);
        state = "taken";
      },
      2_000,
    );
    expect(outcome).toBe("taken");
  });
});

// The browser gave the download back without the program's word (it was
// stopped, or not listening): the withdrawal is owed until it lands.
describe("a withdrawal the program did not answer", () => {
  const owed: string[] = [];
  beforeEach(() => {
    owed.length = 0;
    onUnansweredWithdrawal((id) => owed.push(id));
  });
  afterEach(() => onUnansweredWithdrawal(() => undefined));

  it.each<[string, Script, string[]]>([
    ["no answer to the dialog nor to the withdrawal", { dialog: "hang", outcome: () => "hang", withdraw: () => "hang" }, ["h-1"]],
    ["nothing listening while the dialog is open", { dialog: opened, outcome: () => "unreachable", withdraw: () => "hang" }, ["h-1"]],
    ["no answer at the hold limit", { dialog: opened, outcome: () => "hang", withdraw: () => "hang" }, ["h-1"]],
    ["a withdrawal the program answered", { dialog: "hang", outcome: () => "hang", withdraw: () => "given back" }, []],
    ["a program that started again and forgot it", { dialog: opened, outcome: () => "unknown", withdraw: () => "hang" }, []],
  ])("is owed after %s", async (_name, script, expected) => {
    const { outcome } = await run(script);
    expect(outcome).toBe("given back");
    expect(owed).toEqual(expected);
  });
});

describe("the limits", () => {
  it.each<[Record<string, unknown>, typeof defaultLimits]>([
    [{}, defaultLimits],
    [{ handOverAnswerMs: 2_000, handOverHoldMs: 8_000 }, { ...defaultLimits, answerMs: 2_000, holdMs: 8_000 }],
    [{ handOverAnswerMs: -1, handOverHoldMs: "5" }, defaultLimits],
    [{ handOverAnswerMs: 1.5, handOverHoldMs: 0 }, defaultLimits],
  ])("read %j", (raw, expected) => {
    expect(readLimits(raw)).toEqual(expected);
  });
});
