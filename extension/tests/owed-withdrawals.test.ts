import { beforeEach, describe, expect, it, vi } from "vitest";
import type { ProgramPort, Report } from "../src/background/held-downloads";

// Withdrawals the program could not answer are sent again until it does:
// a program stopped while its dialog was open learns, once it runs again,
// that the browser has the download.
let stored: Record<string, unknown> = {};
vi.mock("../src/shared/ext", () => ({
  ext: {
    storage: {
      local: {
        get: async () => ({ ...stored }),
        set: async (o: Record<string, unknown>) => void Object.assign(stored, o),
        remove: async (k: string) => void delete stored[k],
      },
    },
  },
}));
const { owedWithdrawals, retryMs } = await import("../src/background/owed-withdrawals");

let answer: Report = "no answer";
const sent: string[] = [];
const port: ProgramPort = {
  showDialog: async () => "no answer",
  outcome: async () => "no answer",
  withdraw: async (id, _timeoutMs, reason) => {
    sent.push(reason ? `${id} ${reason}` : id);
    return answer;
  },
};

beforeEach(() => {
  vi.useFakeTimers();
  stored = {};
  sent.length = 0;
  answer = "no answer";
});

describe("an owed withdrawal", () => {
  it("is sent again until the program answers, then forgotten", async () => {
    const list = owedWithdrawals(() => port, async () => 1000);
    list.owe("h-1");
    list.owe("h-1");
    await vi.advanceTimersByTimeAsync(retryMs);
    expect(sent).toEqual(["h-1"]);
    await vi.advanceTimersByTimeAsync(retryMs);
    expect(sent).toEqual(["h-1", "h-1"]);
    answer = "given back";
    await vi.advanceTimersByTimeAsync(retryMs);
    expect(stored).toEqual({});
    await vi.advanceTimersByTimeAsync(5 * retryMs);
    expect(sent).toEqual(["h-1", "h-1", "h-1"]);
  });

  it.each<Report>(["given back", "taken", "cancelled", "taking", "unknown"])("is paid by the answer %s", async (report) => {
    answer = report;
    const list = owedWithdrawals(() => port, async () => 1000);
    list.owe("h-2");
    await vi.advanceTimersByTimeAsync(retryMs);
    expect(stored).toEqual({});
  });

  it("outlives the background: a new one pays what the old one owed", async () => {
    owedWithdrawals(() => port, async () => 1000).owe("h-3");
    await vi.advanceTimersByTimeAsync(0);
    expect(stored).toEqual({ owedWithdrawals: ["h-3"] });
    answer = "given back";
    await owedWithdrawals(() => port, async () => 1000).pay();
    expect(sent.at(-1)).toBe("h-3");
    expect(stored).toEqual({});
  });

  // A download the user cancelled in the browser: the program's dialog,
  // once it answers, says the browser cancelled it, not that it downloads it.
  it("keeps the browser's cancel until the program answers, also across a background's restart", async () => {
    const list = owedWithdrawals(() => port, async () => 1000);
    list.owe("h-4");
    list.owe("h-4", "cancelled");
    list.owe("h-4");
    await vi.advanceTimersByTimeAsync(retryMs);
    expect(sent).toEqual(["h-4 cancelled"]);
    answer = "cancelled";
    await owedWithdrawals(() => port, async () => 1000).pay();
    expect(sent).toEqual(["h-4 cancelled", "h-4 cancelled"]);
    expect(stored).toEqual({});
  });
});
