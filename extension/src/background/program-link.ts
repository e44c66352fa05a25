import { activeStatuses, type DownloadRecord, type StatusResponse, type WsEvent } from "../shared/protocol";
import type { DownloadView } from "../shared/state";
import { connectionDropped, handOverNews } from "./held-downloads";
import { ProgramClient, ProgramRefused, ProgramRejected } from "./program-client";

export const pingIntervalMs = 20_000;
// Between asks for the status while the socket is open but the status did not come.
export const refreshAgainMs = 1000;

// 1, 2, 4, 4 … s between attempts: a program that comes back is found within
// seconds. One that refuses this extension (a Firefox install waiting for
// the user's approval) is asked less often, up to every 30 s.
export const awayRetryCapMs = 4000;
export const refusedRetryCapMs = 30_000;
// While a popup is open the user is looking: the link tries every second.
export const watchedRetryMs = 1000;

export function reconnectDelayMs(attempt: number, refused = false): number {
  const cap = refused ? refusedRetryCapMs : awayRetryCapMs;
  return Math.min(cap, 2 ** Math.min(attempt, 5) * 1000);
}

export const lagCloseCode = 1013;

// The stored port is read again on every change and at each wake; reads may
// end in any order, and only the newest one is applied: a wake's read that
// began before a change must not put the old port back.
export function followStoredPort(read: () => Promise<number>, apply: (port: number) => void): () => Promise<void> {
  let reads = 0;
  return async () => {
    const mine = ++reads;
    const port = await read();
    if (mine === reads) apply(port);
  };
}
const socketOpen = 1; // WebSocket.OPEN

export interface Timers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  setInterval(fn: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

const realTimers: Timers = {
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
  setInterval: (fn, ms) => setInterval(fn, ms),
  clearInterval: (h) => clearInterval(h as ReturnType<typeof setInterval>),
};

export function viewOf(d: DownloadRecord): DownloadView {
  const view: DownloadView = { id: d.id, filename: d.filename, status: d.status, downloaded: d.downloaded };
  if (d.size !== null && d.size !== undefined) view.total = d.size;
  if (d.error) view.error = d.error;
  return view;
}

// Applies one event to the list of active downloads; false when nothing changed.
export function applyEvent(list: Map<string, DownloadView>, e: WsEvent): boolean {
  if (e.type === "error" || e.type === "hand_over") return false;
  const known = list.get(e.id);
  if (e.type === "progress") {
    const view: DownloadView = known ?? { id: e.id, filename: "", status: "downloading", downloaded: 0 };
    view.downloaded = e.downloaded;
    view.speed = e.speed;
    if (e.total !== undefined) view.total = e.total;
    if (e.eta !== undefined) view.eta = e.eta;
    else delete view.eta;
    list.set(e.id, view);
    return true;
  }
  if (!activeStatuses.has(e.status)) return list.delete(e.id);
  const view: DownloadView = known ?? { id: e.id, filename: "", status: e.status, downloaded: 0 };
  view.status = e.status;
  if (e.status !== "downloading") {
    delete view.speed;
    delete view.eta;
  }
  if (e.type === "download_added") {
    if (e.message) view.filename = e.message;
    if (e.total !== undefined) view.total = e.total;
  } else if (e.message && e.status !== "paused") {
    view.error = e.message;
  }
  list.set(e.id, view);
  return true;
}

export function parseEvent(text: string): WsEvent | undefined {
  try {
    const value = JSON.parse(text) as unknown;
    if (value && typeof value === "object" && typeof (value as WsEvent).type === "string") return value as WsEvent;
  } catch {
    // "pong" and anything else that is not an event
  }
  return undefined;
}

// A popup's request as the background answers it: "not-running" when nothing
// takes the connection, "no-answer" when the program takes it and never
// answers, "refused" when it does not let this extension in.
export interface RequestAnswer {
  ok: boolean;
  error?: string;
}

export interface LinkOptions {
  port: number;
  onChange: () => void;
  socketFactory?: (url: string) => WebSocket;
  client?: (port: number) => ProgramClient;
  timers?: Timers;
}

// The one WebSocket to the program and the state it keeps current.
export class ProgramLink {
  status: StatusResponse | undefined;
  // Why the program refuses this extension, while it does.
  refusal: string | undefined;
  // Whether the program took the last check's connection and never answered
  // it (stopped or hung), which is not a program that is off.
  silent = false;
  readonly downloads = new Map<string, DownloadView>();
  private port: number;
  private socket: WebSocket | undefined;
  private attempt = 0;
  private retryTimer: unknown;
  private pingTimer: unknown;
  private refreshTimer: unknown;
  private generation = 0;
  // A refresh is under way for a download known only by its id.
  private naming = false;
  private watched = false;
  private readonly timers: Timers;
  private readonly makeSocket: (url: string) => WebSocket;
  private readonly makeClient: (port: number) => ProgramClient;

  constructor(private readonly options: LinkOptions) {
    this.port = options.port;
    this.timers = options.timers ?? realTimers;
    this.makeSocket = options.socketFactory ?? ((url) => new WebSocket(url));
    this.makeClient = options.client ?? ((port) => new ProgramClient(port));
  }

  get client(): ProgramClient {
    return this.makeClient(this.port);
  }

  get connected(): boolean {
    return this.socket?.readyState === socketOpen;
  }

  activeCount(): number {
    let n = 0;
    for (const d of this.downloads.values()) if (d.status === "downloading" || d.status === "pending") n++;
    return n;
  }

  // A new port drops the old connection and connects at once.
  setPort(port: number): void {
    if (port === this.port) return;
    this.port = port;
    this.attempt = 0;
    this.drop();
    this.status = undefined;
    this.downloads.clear();
    this.options.onChange();
    this.connect();
  }

  // On start, on the worker's wake and on the alarm: connect unless connected
  // or connecting.
  ensure(): void {
    if (this.socket) return;
    this.timers.clearTimeout(this.retryTimer);
    this.retryTimer = undefined;
    this.connect();
  }

  // An open popup: the link connects now unless connecting, and tries again
  // every second while it stays open.
  setWatched(watched: boolean): void {
    this.watched = watched;
    if (watched) this.ensure();
  }

  // Asks /api/status and /api/downloads; the popup's "refresh" and the
  // answer to a lag close.
  async refresh(): Promise<void> {
    const client = this.client;
    const generation = this.generation;
    const { status, refusal, silent } = await client.check();
    let records: DownloadRecord[] = [];
    if (status) {
      try {
        records = await client.downloads();
      } catch {
        records = [];
      }
    }
    if (generation !== this.generation) return;
    this.silent = silent === true;
    if (refusal) return this.refused(refusal);
    this.status = status;
    this.refusal = refusal;
    this.downloads.clear();
    for (const r of records) if (activeStatuses.has(r.status)) this.downloads.set(r.id, viewOf(r));
    this.options.onChange();
    // The socket is open, so the program is there: its status came too late
    // (a busy machine). Ask again, or it would be called away until its
    // next event.
    if (!status && !refusal && this.connected) this.refreshSoon();
  }

  private refreshSoon(): void {
    if (this.refreshTimer !== undefined) return;
    const generation = this.generation;
    this.refreshTimer = this.timers.setTimeout(() => {
      this.refreshTimer = undefined;
      if (generation === this.generation && this.connected && !this.status) void this.refresh();
    }, refreshAgainMs);
  }

  // A popup's request (a download's control, a stream to hand over): the
  // program's answer, or whether it is away or refuses this extension.
  async request(send: (client: ProgramClient) => Promise<{ success: boolean; error: string | null }>): Promise<RequestAnswer> {
    const client = this.client;
    const generation = this.generation;
    const { status, refusal, silent } = await client.check();
    try {
      if (!status) {
        if (refusal && generation === this.generation) this.refused(refusal);
        return { ok: false, error: refusal ? "refused" : silent ? "no-answer" : "not-running" };
      }
      const r = await send(client);
      return r.success ? { ok: true } : { ok: false, error: r.error ?? "" };
    } catch (e) {
      // A request the program would not read is refused in its own words.
      if (e instanceof ProgramRejected) return { ok: false, error: e.text };
      if (!(e instanceof ProgramRefused)) throw e;
      if (generation === this.generation) this.refused(e.text);
      return { ok: false, error: "refused" };
    }
  }

  // The program does not let this extension in (any more: the user revoked
  // it): what it showed goes, and so does the socket, which would otherwise
  // go on bringing events of downloads it may no longer name.
  private refused(refusal: string): void {
    this.refusal = refusal;
    this.status = undefined;
    this.downloads.clear();
    if (this.socket) {
      this.drop();
      this.scheduleRetry();
    }
    this.options.onChange();
  }

  // A socket's close says nothing of why: the program may be away, or refuse
  // this extension (before the socket opened, or closing it on a revoke),
  // which the popup then says.
  private async learnRefusal(): Promise<void> {
    const generation = this.generation;
    const { refusal, silent } = await this.client.check();
    if (generation !== this.generation) return;
    const quiet = silent === true;
    if (refusal === this.refusal && quiet === this.silent) return;
    this.refusal = refusal;
    this.silent = quiet;
    this.options.onChange();
  }

  // The popup names downloads by their file: one known only by the id of an
  // event is looked up in the download list.
  private name(): void {
    if (this.naming) return;
    this.naming = true;
    void this.refresh().finally(() => (this.naming = false));
  }

  private drop(): void {
    this.generation++;
    this.timers.clearInterval(this.pingTimer);
    this.timers.clearTimeout(this.retryTimer);
    this.retryTimer = undefined;
    this.timers.clearTimeout(this.refreshTimer);
    this.refreshTimer = undefined;
    const socket = this.socket;
    this.socket = undefined;
    if (socket) {
      socket.onopen = socket.onmessage = socket.onclose = socket.onerror = null;
      try {
        socket.close();
      } catch {
        // already closed
      }
    }
  }

  private connect(): void {
    this.drop();
    const generation = this.generation;
    let socket: WebSocket;
    try {
      socket = this.makeSocket(this.client.wsUrl);
    } catch {
      this.scheduleRetry();
      return;
    }
    this.socket = socket;
    let opened = false;
    socket.onopen = () => {
      if (generation !== this.generation) return;
      opened = true;
      this.attempt = 0;
      this.pingTimer = this.timers.setInterval(() => {
        if (socket.readyState === socketOpen) socket.send("ping");
      }, pingIntervalMs);
      void this.refresh();
    };
    socket.onmessage = (m: MessageEvent) => {
      if (generation !== this.generation || typeof m.data !== "string") return;
      const event = parseEvent(m.data);
      if (!event) return;
      if (event.type === "hand_over") return handOverNews(event.id, event.outcome);
      if (event.type === "download_added" && !event.message) return this.name();
      if (!applyEvent(this.downloads, event)) return;
      if (event.type !== "error" && this.downloads.get(event.id)?.filename === "") this.name();
      this.options.onChange();
    };
    socket.onclose = (c: CloseEvent) => {
      if (generation !== this.generation) return;
      this.timers.clearInterval(this.pingTimer);
      this.socket = undefined;
      connectionDropped();
      if (c.code === lagCloseCode) {
        // Events were lost: the lists are rebuilt from the queries.
        void this.refresh();
      } else {
        if (this.status) {
          this.status = undefined;
          this.downloads.clear();
          this.options.onChange();
        }
        void this.learnRefusal();
      }
      this.scheduleRetry();
    };
    socket.onerror = () => {
      // onclose follows and schedules the retry
    };
  }

  private scheduleRetry(): void {
    const backOff = reconnectDelayMs(this.attempt++, this.refusal !== undefined);
    const delay = this.watched ? Math.min(backOff, watchedRetryMs) : backOff;
    const generation = this.generation;
    this.retryTimer = this.timers.setTimeout(() => {
      if (generation === this.generation) this.connect();
    }, delay);
  }
}
