import type {
  ApiResponse,
  DownloadRecord,
  MediaDownloadRequest,
  ShowBatchDialogRequest,
  ShowDialogRequest,
  StatusResponse,
} from "../shared/protocol";
import type { DialogAnswer, HandOverRequest, ProgramPort, Report } from "./held-downloads";

// Only 127.0.0.1: another local user may hold [::1] on the same port, and a
// browser that tries ::1 first for "localhost" would hand them addresses and
// cookies.
export function programBase(port: number): string {
  return `http://127.0.0.1:${port}`;
}

export const statusTimeoutMs = 1000;
// No call waits for the program for ever: a program that hangs must not
// hold a browser download with it.
export const callTimeoutMs = 10_000;

export class NoAnswer extends Error {}

export type Fetch = typeof fetch;

// The program answered 403: it does not let this extension in (yet). The
// text says why: a Firefox install waits for the user's approval in the
// program, or the user denied it there.
export class ProgramRefused extends Error {
  constructor(readonly text: string) {
    super(`403 ${text}`);
  }
}

// Any other refusal: a request the program would not read (a member or a
// body over its limits, 422 and 413) or could not route. The text is the
// program's.
export class ProgramRejected extends Error {
  constructor(
    readonly status: number,
    readonly text: string,
  ) {
    super(`${status} ${text}`);
  }
}

export interface StatusCheck {
  status?: StatusResponse; // absent: not running, or refused
  refusal?: string; // the program's reason when it refused
  // Something took the connection and never answered: a program that was
  // stopped or hangs, which is not one that is off.
  silent?: true;
}

export class ProgramClient {
  constructor(
    private readonly port: number,
    private readonly fetchFn: Fetch = (...a) => fetch(...a),
  ) {}

  get wsUrl(): string {
    return `ws://127.0.0.1:${this.port}/ws`;
  }

  // Fails with NoAnswer when the time is up, with a TypeError when nothing
  // listens.
  private async call<T>(path: string, init: RequestInit, timeoutMs = callTimeoutMs): Promise<T> {
    const controller = new AbortController();
    let late = false;
    const timer = setTimeout(() => {
      late = true;
      controller.abort();
    }, timeoutMs);
    try {
      const answer = await this.fetchFn(`${programBase(this.port)}${path}`, {
        ...init,
        signal: controller.signal,
        credentials: "omit",
        cache: "no-store",
      });
      if (answer.status === 403) throw new ProgramRefused(await answer.text());
      if (!answer.ok) throw new ProgramRejected(answer.status, await answer.text());
      return (await answer.json()) as T;
    } catch (e) {
      throw late ? new NoAnswer("no answer") : e;
    } finally {
      clearTimeout(timer);
    }
  }

  private post<T>(path: string, body?: unknown, timeoutMs?: number): Promise<T> {
    const init: RequestInit = { method: "POST" };
    if (body !== undefined) {
      init.headers = { "Content-Type": "application/json" };
      init.body = JSON.stringify(body);
    }
    return this.call<T>(path, init, timeoutMs);
  }

  // The hand-over's calls never throw: a program that is not there or does
  // not answer is an answer of its own.
  readonly handOvers: ProgramPort = {
    showDialog: async (request: HandOverRequest, timeoutMs: number): Promise<DialogAnswer> => {
      try {
        const answer = await this.post<ApiResponse | null>("/api/show-dialog", request, timeoutMs);
        // Only the program's own word counts as an answer.
        if (typeof answer?.success !== "boolean") return "unreachable";
        return answer;
      } catch (e) {
        if (e instanceof NoAnswer) return "no answer";
        // A closed connection, an empty or cut answer: the request may have
        // been read, so it counts as unanswered, not as refused.
        if (e instanceof TypeError || e instanceof SyntaxError) return "unreachable";
        return { success: false, error: e instanceof ProgramRefused || e instanceof ProgramRejected ? e.text : String(e) };
      }
    },
    outcome: (id, timeoutMs) => this.report(`/api/hand-overs/${encodeURIComponent(id)}`, timeoutMs),
    withdraw: (id, timeoutMs, reason) =>
      this.report(`/api/hand-overs/${encodeURIComponent(id)}/withdraw`, timeoutMs, reason && { reason }),
  };

  private async report(path: string, timeoutMs: number, body?: unknown): Promise<Report> {
    try {
      const answer = await this.post<{ outcome?: string }>(path, body, timeoutMs);
      const known = ["taken", "cancelled", "given back", "waiting", "taking"];
      return known.includes(answer.outcome ?? "") ? (answer.outcome as Report) : "unknown";
    } catch (e) {
      return e instanceof NoAnswer ? "no answer" : e instanceof TypeError ? "unreachable" : "unknown";
    }
  }

  // The queries go by POST: a browser sends the extension's Origin, by
  // which the program knows its own extension, on a POST but not on a GET.
  async check(): Promise<StatusCheck> {
    try {
      const s = await this.call<StatusResponse>("/api/status", { method: "POST" }, statusTimeoutMs);
      return s.connected ? { status: s } : {};
    } catch (e) {
      if (e instanceof ProgramRefused) return { refusal: e.text };
      return e instanceof NoAnswer ? { silent: true } : {};
    }
  }

  downloads(): Promise<DownloadRecord[]> {
    return this.call<DownloadRecord[]>("/api/downloads", { method: "POST" });
  }

  showDialog(request: ShowDialogRequest): Promise<ApiResponse> {
    return this.post("/api/show-dialog", request);
  }

  showBatchDialog(request: ShowBatchDialogRequest): Promise<ApiResponse> {
    return this.post("/api/show-dialog/batch", request);
  }

  mediaDownload(request: MediaDownloadRequest): Promise<ApiResponse> {
    return this.post("/api/media/download", request);
  }

  control(id: string, action: "pause" | "resume" | "cancel"): Promise<ApiResponse> {
    return this.post(`/api/downloads/${encodeURIComponent(id)}/${action}`);
  }
}

// Drops members that are undefined or empty text, so no optional member is
// sent as null or "".
export function compact<T extends object>(record: T): T {
  return Object.fromEntries(
    Object.entries(record).filter(([, v]) => v !== undefined && v !== null && v !== ""),
  ) as T;
}
