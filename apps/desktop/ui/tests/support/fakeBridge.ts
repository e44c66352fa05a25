// A stand-in for the desktop shell's bridge object, with the same global
// surface (`window.__VELMORA__`: invoke, listen, unlisten, __deliver,
// dragRegionAttribute). `installFakeBridge` is self-contained so that
// Playwright can send it into the page as an init script with JSON answers;
// Vitest calls it directly on `window`, where answers may also be functions.

/** One scripted answer. Functions may be given as source text (Playwright). */
export type FakeAnswer =
  | { value: unknown }
  | { error: string }
  | { delay: number; then?: FakeAnswer }
  | { sequence: FakeAnswer[] }
  | { fn: string | ((args: Record<string, unknown>) => unknown) };

export interface FakeBridgeConfig {
  /** Overrides by command or facility name. */
  answers?: Record<string, FakeAnswer>;
  /** Merged into the default `get_settings` answer. */
  settings?: Record<string, unknown>;
  homeDir?: string;
  /** Scripted answers of dialog:open / dialog:save, taken in order (then null). */
  openDialog?: Array<string | string[] | null>;
  saveDialog?: Array<string | null>;
  /** Scripted answers of dialog:confirm, taken in order (then true). */
  confirm?: boolean[];
  clipboard?: string;
  /** Files fs:read_text_file may read. */
  files?: Record<string, string>;
  updater?: { update?: Record<string, unknown> | null; downloadError?: string; installError?: string };
  /** What tray:host_present answers (default true). */
  trayHostPresent?: boolean;
  /** What updater:system_install answers (default false). */
  systemInstall?: boolean;
  /** What updater:has_source answers (default true). */
  updateSource?: boolean;
}

export interface FakeCall {
  name: string;
  args: Record<string, unknown>;
  order: number;
}

/** The recorders and controls tests reach through `window.__velmoraFake`. */
export interface FakeBridgeControl {
  emit(event: string, payload: unknown): void;
  envelope(type: string, payload: unknown): { type: string; payload: unknown };
  liveListeners(event: string): number;
  setHidden(hidden: boolean): void;
  badge: Array<number | null>;
  notifications: Array<Record<string, unknown>>;
  openedUrls: string[];
  /** The last `tray:set_tree` arguments; kept across reloads, as the shell keeps its tray. */
  tray: unknown;
  /** The last `menu:set_tree` arguments. */
  menu: unknown;
  /** Every theme `menu:set_theme` was given, in order. */
  menuThemes: string[];
  clipboard: { text: string };
  files: Record<string, string>;
  exits: Array<{ code?: number } | 'restart'>;
  closeAnswers: Array<{ id: number; prevent: boolean }>;
  /** Sends the shell's close request; resolves with the page's answer, or null. */
  requestClose(boundMs?: number): Promise<boolean | null>;
}

export const FAKE_HOME = '/home/tester';
export const FAKE_DOWNLOAD_FOLDER = '/home/tester/Downloads/Velmora Downloader';

export function installFakeBridge(target: Window & typeof globalThis, config: FakeBridgeConfig = {}): void {
  const w = target as unknown as Record<string, unknown>;
  const home = config.homeDir ?? '/home/tester';
  const answers = config.answers ?? {};
  const calls: FakeCall[] = [];
  w.__velmoraCalls = calls;
  let order = 0;
  let nextListenerId = 1;
  const listeners = new Map<string, Map<number, (payload: unknown) => void>>();
  const openDialog = [...(config.openDialog ?? [])];
  const saveDialog = [...(config.saveDialog ?? [])];
  const confirms = [...(config.confirm ?? [])];
  const sequences = new Map<string, number>();
  let closeRequestId = 0;
  const pendingClose = new Map<number, (prevent: boolean) => void>();
  // The shell keeps its tray across page reloads; so does the fake, in the tab's session storage.
  const TRAY_KEPT = 'velmora-fake-tray';
  const keptTray = (): unknown => {
    try {
      return JSON.parse(target.sessionStorage.getItem(TRAY_KEPT) ?? 'null');
    } catch {
      return null;
    }
  };

  const control: FakeBridgeControl = {
    emit: (event, payload) => bridge.__deliver([[event, payload]]),
    envelope: (type, payload) => ({ type, payload }),
    liveListeners: (event) => listeners.get(event)?.size ?? 0,
    setHidden: (hidden) => {
      const doc = target.document;
      Object.defineProperty(doc, 'hidden', { configurable: true, get: () => hidden });
      Object.defineProperty(doc, 'visibilityState', {
        configurable: true,
        get: () => (hidden ? 'hidden' : 'visible'),
      });
      doc.dispatchEvent(new target.Event('visibilitychange'));
    },
    badge: [],
    notifications: [],
    openedUrls: [],
    tray: keptTray(),
    menu: null,
    menuThemes: [],
    clipboard: { text: config.clipboard ?? '' },
    files: { ...(config.files ?? {}) },
    exits: [],
    closeAnswers: [],
    requestClose: (boundMs = 2000) =>
      new Promise((resolve) => {
        const id = ++closeRequestId;
        const timer = setTimeout(() => {
          pendingClose.delete(id);
          resolve(null);
        }, boundMs);
        pendingClose.set(id, (prevent) => {
          clearTimeout(timer);
          resolve(prevent);
        });
        control.emit('window:close-requested', { id });
      }),
  };
  w.__velmoraFake = control;

  // The engine names a file from the address's last path segment, else "download".
  const lastSegment = (url: unknown): string => {
    const text = String(url ?? '');
    const withHost = text.match(/^[a-z][a-z0-9+.-]*:\/\/[^/?#]*([^?#]*)/i);
    const path = withHost ? withHost[1] : text.split(/[?#]/)[0];
    const segment = path.split('/').filter(Boolean).pop();
    if (!segment) return 'download';
    try {
      return decodeURIComponent(segment);
    } catch {
      return segment;
    }
  };
  const uuid = (): string =>
    'xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx'.replace(/[xy]/g, (c) => {
      const r = (Math.random() * 16) | 0;
      return (c === 'x' ? r : (r & 0x3) | 0x8).toString(16);
    });
  const now = () => new Date().toISOString().replace(/\.\d+Z$/, 'Z');
  const settings = (): Record<string, unknown> => ({
    default_download_path: `${home}/Downloads/Velmora Downloader`,
    max_concurrent_downloads: 4,
    default_segments: 4,
    global_speed_limit: null,
    theme: 'system',
    dev_mode: false,
    minimize_to_tray: true,
    start_on_boot: false,
    browser_integration_port: 7899,
    remember_last_path: true,
    max_retries: 5,
    retry_delay_seconds: 30,
    proxy: { mode: '', http_proxy: null, https_proxy: null, no_proxy: null, username: null, password: null },
    temp_storage: { mode: 'auto', custom_path: null },
    language: '',
    font: null,
    ...(config.settings ?? {}),
  });
  const download = (a: Record<string, unknown>, url: string, destination: string, queueId: string) => {
    const probed = (a.probed_info ?? {}) as Record<string, unknown>;
    return {
      id: uuid(),
      url,
      final_url: probed.final_url ?? null,
      filename: probed.filename ?? lastSegment(url),
      destination,
      size: probed.size ?? null,
      downloaded: 0,
      status: a.start_later || a.start_immediately === false ? 'queued' : 'downloading',
      segments: [],
      queue_id: queueId,
      category_id: a.category_id ?? null,
      color: null,
      error: null,
      speed_limit: null,
      created_at: now(),
      completed_at: null,
      retry_count: 0,
      cookies: a.cookies ?? null,
    };
  };
  const NIL = '00000000-0000-0000-0000-000000000000';
  const queue = (name: string, o: Record<string, unknown>, id = uuid()) => ({
    id,
    name,
    color: o.color ?? '#49ab84',
    icon: o.icon ?? null,
    max_concurrent: o.max_concurrent ?? 2,
    speed_limit: o.speed_limit ?? null,
    segment_count: null,
    schedule: o.schedule ?? null,
    post_action: o.post_action ?? 'none',
    created_at: now(),
  });
  const forever = () => new Promise<never>(() => undefined);

  const defaults: Record<string, (a: Record<string, unknown>) => unknown> = {
    get_settings: () => settings(),
    update_settings: () => null,
    get_credentials: () => [],
    add_credential: (a) => a.credential,
    update_credential: (a) => a.credential,
    delete_credential: () => null,
    get_secret_storage: () => ({ in_database: false }),
    get_browser_integration: () => ({ bind_failure: null }),
    get_extension_origins: () => [],
    set_extension_origin: () => null,
    settle_hand_over: () => null,
    get_hand_over: () => ({ outcome: 'waiting', browser_holds: true }),
    probe_links: (a) =>
      ((a.urls as string[]) ?? []).map((url) => ({
        url,
        final_url: null,
        filename: lastSegment(url),
        size: null,
        content_type: null,
        resumable: true,
        error: null,
        requires_auth: false,
      })),
    // Each file's first name as it is, free in every folder; tests that need the rules answer themselves.
    saved_file_names: (a) =>
      ((a.files as Array<{ names?: string[]; url?: string }>) ?? []).map((file) => {
        const name = file.names?.find((n) => n.trim() !== '') ?? lastSegment(file.url ?? '');
        return { name, saved_as: name };
      }),
    // The engine knows what the page stored, as it stored it (a seeded list reads back unchanged).
    get_downloads: () => {
      try {
        const stored = JSON.parse(target.localStorage.getItem('velmora-downloads') ?? 'null');
        const pairs = stored?.state?.downloads;
        return Array.isArray(pairs) ? pairs.map((pair: [string, Record<string, unknown>]) => pair[1]) : [];
      } catch {
        return [];
      }
    },
    add_download: (a) => download(a, a.url as string, a.destination as string, a.queue_id as string),
    start_media_download: (a) => ({
      // The dialog's folder and queue, as the engine takes them; without them the settings' folder.
      ...download(a, a.master_url as string, ((a.destination as string) || settings().default_download_path) as string, (a.queue_id as string) ?? NIL),
      filename: (a.filename as string) ?? lastSegment(a.master_url as string).replace(/\.(m3u8|mpd)$/, '.ts'),
    }),
    add_downloads_batch: (a) =>
      ((a.downloads as Array<Record<string, unknown>>) ?? []).map((d) =>
        download({ ...a, ...d }, d.url as string, a.destination as string, a.queue_id as string),
      ),
    pause_download: () => null,
    resume_download: () => null,
    cancel_download: () => null,
    retry_download: () => null,
    delete_download: () => null,
    update_download: () => null,
    move_download_file: () => null,
    file_exists: () => true,
    open_file: () => null,
    show_in_folder: () => null,
    open_folder: () => null,
    // Likewise the engine's queues are the stored ones, with its built-in Default.
    get_queues: () => {
      let stored: Array<Record<string, unknown>> = [];
      try {
        const pairs = JSON.parse(target.localStorage.getItem('velmora-queues') ?? 'null')?.state?.queues;
        if (Array.isArray(pairs)) stored = pairs.map((pair: [string, Record<string, unknown>]) => pair[1]);
      } catch {
        // An unreadable entry: the engine still has its Default queue.
      }
      return stored.some((q) => q?.id === NIL) ? stored : [queue('Default', { max_concurrent: 4, color: '#49ab84' }, NIL), ...stored];
    },
    get_queue_schedules: () => [],
    create_queue: (a) => queue(a.name as string, (a.options ?? {}) as Record<string, unknown>),
    update_queue: (a) => {
      const o = (a.options ?? {}) as Record<string, unknown>;
      return queue((o.name as string) ?? 'Queue', o, a.id as string);
    },
    delete_queue: (a) => {
      if (a.id === NIL) throw 'Invalid operation: Cannot delete default queue';
      return null;
    },
    start_queue: () => null,
    stop_queue: () => null,
    execute_post_action: (a) => {
      if (a.action === 'run_command' && !a.command) throw 'No command provided';
      if (!['none', 'notify', 'sleep', 'hibernate', 'shutdown', 'run_command'].includes(a.action as string))
        throw `Unknown action: ${a.action}`;
      return null;
    },
    clear_all_downloads: () => null,
    open_devtools: () => {
      throw 'DevTools not available in release builds';
    },

    'app:version': () => '1.0.0',
    'app:name': () => 'Velmora Downloader',
    'path:home_dir': () => home,
    'window:show': () => null,
    'window:unminimize': () => null,
    'window:minimize': () => null,
    'window:set_focus': () => null,
    'window:hide': () => null,
    'window:close': () => null,
    'window:start_dragging': () => null,
    'window:toggle_maximize': () => null,
    'window:set_badge_count': (a) => {
      control.badge.push((a.count as number | null) ?? null);
      return null;
    },
    'window:close_requested_answer': (a) => {
      const answer = { id: a.id as number, prevent: !!a.prevent };
      control.closeAnswers.push(answer);
      pendingClose.get(answer.id)?.(answer.prevent);
      pendingClose.delete(answer.id);
      return null;
    },
    'webview:toggle_devtools': () => null,
    'dialog:open': () => (openDialog.length ? openDialog.shift() : null),
    'dialog:save': () => (saveDialog.length ? saveDialog.shift() : null),
    'dialog:confirm': () => (confirms.length ? confirms.shift() : true),
    'fs:read_text_file': (a) => {
      const path = a.path as string;
      if (!(path in control.files)) throw `forbidden path: ${path}`;
      return control.files[path];
    },
    'fs:write_text_file': (a) => {
      control.files[a.path as string] = a.contents as string;
      return null;
    },
    'notification:is_permission_granted': () => true,
    'notification:request_permission': () => 'granted',
    'notification:permission_state': () => 'granted',
    'notification:notify': (a) => {
      control.notifications.push(a);
      return null;
    },
    'process:exit': (a) => {
      control.exits.push({ code: a.code as number | undefined });
      return forever();
    },
    'process:restart': () => {
      control.exits.push('restart');
      return forever();
    },
    'opener:open_url': (a) => {
      control.openedUrls.push(a.url as string);
      return null;
    },
    'clipboard:read_text': () => control.clipboard.text,
    'clipboard:write_text': (a) => {
      control.clipboard.text = a.text as string;
      return null;
    },
    'updater:check': () => config.updater?.update ?? null,
    'updater:download': () => {
      if (config.updater?.downloadError) throw config.updater.downloadError;
      return null;
    },
    'updater:install': () => {
      if (config.updater?.installError) throw config.updater.installError;
      return null;
    },
    'updater:download_and_install': () => {
      if (config.updater?.downloadError) throw config.updater.downloadError;
      if (config.updater?.installError) throw config.updater.installError;
      return null;
    },
  };

  const asError = (text: unknown) => new Error(String(text));
  const run = async (name: string, answer: FakeAnswer, args: Record<string, unknown>): Promise<unknown> => {
    if ('value' in answer) return answer.value;
    if ('error' in answer) throw asError(answer.error);
    if ('delay' in answer) {
      await new Promise((resolve) => setTimeout(resolve, answer.delay));
      return answer.then ? run(name, answer.then, args) : dispatchDefault(name, args);
    }
    if ('sequence' in answer) {
      const index = sequences.get(name) ?? 0;
      sequences.set(name, index + 1);
      const step = answer.sequence[Math.min(index, answer.sequence.length - 1)];
      return run(name, step, args);
    }
    const fn =
      typeof answer.fn === 'string'
        ? (new Function(`return (${answer.fn});`)() as (a: Record<string, unknown>) => unknown)
        : answer.fn;
    return fn(args);
  };
  const dispatchDefault = async (name: string, args: Record<string, unknown>): Promise<unknown> => {
    const handler = defaults[name];
    if (handler) {
      try {
        return await handler(args);
      } catch (reason) {
        throw reason instanceof Error ? reason : asError(reason);
      }
    }
    if (name === 'event:emit') return null;
    if (name === 'tray:host_present') return config.trayHostPresent ?? true;
    if (name === 'updater:system_install') return config.systemInstall ?? false;
    if (name === 'updater:has_source') return config.updateSource ?? true;
    if (name === 'tray:set_tree') {
      const existed = control.tray !== null;
      control.tray = args;
      try {
        target.sessionStorage.setItem(TRAY_KEPT, JSON.stringify(args));
      } catch {
        // Without session storage the tray lasts as long as the page.
      }
      return { existed };
    }
    if (name.startsWith('tray:')) {
      control.tray = args;
      return null;
    }
    if (name === 'menu:set_theme') {
      control.menuThemes.push(String(args.theme));
      return null;
    }
    if (name.startsWith('menu:')) {
      control.menu = args;
      return null;
    }
    throw asError(`Command ${name} not found`);
  };

  const bridge = {
    dragRegionAttribute: 'data-velmora-drag-region',
    invoke(name: string, args?: Record<string, unknown>): Promise<unknown> {
      const a = args ?? {};
      calls.push({ name, args: JSON.parse(JSON.stringify(a)), order: ++order });
      const answer = answers[name];
      return answer ? run(name, answer, a) : dispatchDefault(name, a);
    },
    listen(event: string, handler: (payload: unknown) => void): Promise<number> {
      const id = nextListenerId++;
      if (!listeners.has(event)) listeners.set(event, new Map());
      listeners.get(event)!.set(id, handler);
      return Promise.resolve(id);
    },
    unlisten(event: string, id: number): void {
      listeners.get(event)?.delete(id);
    },
    __deliver(batch: Array<[string, unknown]>): void {
      for (const [event, payload] of batch) {
        for (const handler of [...(listeners.get(event)?.values() ?? [])]) handler(payload);
      }
    },
  };
  w.__VELMORA__ = bridge;

  // The clipboard stub answers the browser's clipboard too.
  try {
    Object.defineProperty(target.navigator, 'clipboard', {
      configurable: true,
      value: {
        readText: async () => control.clipboard.text,
        writeText: async (text: string) => {
          control.clipboard.text = text;
        },
      },
    });
  } catch {
    // Some environments do not let the clipboard be replaced.
  }
}

/** Removes the fake from a Vitest window. */
export function uninstallFakeBridge(target: Window & typeof globalThis): void {
  const w = target as unknown as Record<string, unknown>;
  delete w.__VELMORA__;
  delete w.__velmoraFake;
  delete w.__velmoraCalls;
  target.sessionStorage.removeItem('velmora-fake-tray');
}

export function fakeControl(target: Window & typeof globalThis = window): FakeBridgeControl {
  return (target as unknown as { __velmoraFake: FakeBridgeControl }).__velmoraFake;
}

export function fakeCalls(target: Window & typeof globalThis = window): FakeCall[] {
  return (target as unknown as { __velmoraCalls: FakeCall[] }).__velmoraCalls;
}
