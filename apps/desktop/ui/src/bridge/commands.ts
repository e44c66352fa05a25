import { invoke } from './client';
import type { CommandName } from './contract';

// The engine's commands with their argument shapes. Record types are typed
// by the callers (type parameters); here each command fixes its arguments.

type Id = string;
export interface ProbedInfo {
  filename?: string | null;
  size?: number | null;
  final_url?: string | null;
  /** With a size: a started batch entry is planned from these, and its server is not asked again. */
  resumable?: boolean;
}

/**
 * A file about to be added: the names the page would send, best first, and
 * the address whose own name stands in when none leaves a usable name.
 * `alone`: not added with the others asked about (an unchecked batch entry).
 */
export interface FileNameQuestion {
  names: string[];
  url?: string;
  alone?: boolean;
}

/** The name the page sends for a file, and the one it will be saved under in the folder. */
export interface SavedFileName {
  name: string;
  saved_as: string;
}

interface CommandArgs {
  get_settings: Record<string, never>;
  update_settings: { settings: unknown };
  get_credentials: Record<string, never>;
  add_credential: { credential: unknown };
  update_credential: { credential: unknown };
  delete_credential: { id: Id };
  get_secret_storage: Record<string, never>;
  get_browser_integration: Record<string, never>;
  get_extension_origins: Record<string, never>;
  set_extension_origin: { origin: string; allowed: boolean };
  probe_links: { urls: string[]; referrer?: string; cookies?: string };
  saved_file_names: { files: FileNameQuestion[]; destination: string };
  get_downloads: Record<string, never>;
  add_download: {
    url: string;
    destination: string;
    queue_id: Id;
    category_id?: Id | null;
    probed_info?: ProbedInfo | null;
    start_later?: boolean;
    cookies?: string | null;
    referrer?: string | null;
    /** A browser's hand-over: stored only while the browser still waits for it. */
    handover_id?: string | null;
  };
  start_media_download: {
    master_url: string;
    protocol: 'hls' | 'dash';
    variant_index?: number | null;
    filename?: string | null;
    page_title?: string | null;
    cookies?: string | null;
    referrer?: string | null;
    start_later?: boolean | null;
    handover_id?: string | null;
    destination?: string | null;
    queue_id?: Id | null;
    category_id?: Id | null;
  };
  settle_hand_over: { id: string; outcome: 'cancelled' | 'given back' };
  get_hand_over: { id: string };
  add_downloads_batch: {
    downloads: Array<{ url: string; probed_info?: ProbedInfo | null; cookies?: string; referrer?: string }>;
    destination: string;
    queue_id: Id;
    category_id?: Id | null;
    start_immediately?: boolean;
  };
  pause_download: { id: Id };
  resume_download: { id: Id };
  cancel_download: { id: Id };
  retry_download: { id: Id };
  delete_download: { id: Id; delete_file: boolean };
  update_download: {
    id: Id;
    updates: {
      speed_limit?: number | null;
      category_id?: Id | null;
      destination?: string | null;
      queue_id?: Id | null;
    };
  };
  move_download_file: { id: Id; new_destination: string };
  file_exists: { path: string };
  open_file: { path: string };
  show_in_folder: { path: string };
  open_folder: { path: string };
  get_queues: Record<string, never>;
  get_queue_schedules: Record<string, never>;
  create_queue: { name: string; options: Record<string, unknown> };
  update_queue: { id: Id; options: Record<string, unknown> };
  delete_queue: { id: Id };
  start_queue: { id: Id };
  stop_queue: { id: Id };
  execute_post_action: { action: string; command?: string | null };
  clear_all_downloads: Record<string, never>;
  open_devtools: Record<string, never>;
}

export type CommandArguments<N extends CommandName> = CommandArgs[N];

/** Sends one engine command; `T` is the record type the caller expects. */
export function command<T, N extends CommandName = CommandName>(
  name: N,
  ...args: CommandArgs[N] extends Record<string, never> ? [] : [CommandArgs[N]]
): Promise<T> {
  return invoke<T>(name, (args[0] ?? {}) as Record<string, unknown>);
}

/** The page and the Cookie a browser handed an address over with. */
export interface HandOverHeaders {
  referrer?: string | null;
  cookies?: string | null;
}

/** Where the host keeps saved passwords: its database when no keyring takes them. */
export interface SecretStorage {
  in_database: boolean;
}

/** The browser integration server could not listen (it never retries in a run). */
export interface BrowserServerBindFailure {
  port: number;
  /** The system's text, as in "Address already in use (os error 98)". */
  error: string;
  port_in_use: boolean;
}

export interface BrowserIntegration {
  bind_failure: BrowserServerBindFailure | null;
}

/** What the program's book says of a browser's hand-over. */
export interface HandOverState {
  /** As on HTTP; null for an id the book does not know. */
  outcome: string | null;
  /** The browser asked about it lately and its hold has not run out: Start may store it. */
  browser_holds: boolean;
}

/** A Firefox install of the extension that asked to use the program, and the user's answer. */
export interface ExtensionOrigin {
  origin: string;
  /** As the notice named it, "Firefox 153". */
  browser: string;
  state: 'waiting' | 'allowed' | 'denied';
  /** When the install first asked (RFC 3339). */
  asked_at: string;
}

export interface QueueSchedule {
  queueId: Id;
  secondsUntilStart: number | null;
}

/** Named wrappers, generic in the record types "Page state and spine" defines. */
export const commands = {
  getSettings: <S>() => command<S, 'get_settings'>('get_settings'),
  updateSettings: (settings: unknown) => command<null, 'update_settings'>('update_settings', { settings }),
  getCredentials: <C>() => command<C[], 'get_credentials'>('get_credentials'),
  addCredential: <C>(credential: C) => command<C, 'add_credential'>('add_credential', { credential }),
  updateCredential: <C>(credential: C) => command<C, 'update_credential'>('update_credential', { credential }),
  deleteCredential: (id: Id) => command<null, 'delete_credential'>('delete_credential', { id }),
  getSecretStorage: () => command<SecretStorage, 'get_secret_storage'>('get_secret_storage'),
  getBrowserIntegration: () => command<BrowserIntegration, 'get_browser_integration'>('get_browser_integration'),
  getExtensionOrigins: () => command<ExtensionOrigin[], 'get_extension_origins'>('get_extension_origins'),
  setExtensionOrigin: (origin: string, allowed: boolean) =>
    command<null, 'set_extension_origin'>('set_extension_origin', { origin, allowed }),
  settleHandOver: (id: Id, outcome: 'cancelled' | 'given back') =>
    command<null, 'settle_hand_over'>('settle_hand_over', { id, outcome }),
  getHandOver: (id: Id) => command<HandOverState, 'get_hand_over'>('get_hand_over', { id }),
  /** What a browser handed the address over with: its page, sent as Referer, and the Cookie it would send. */
  probeLinks: <P>(urls: string[], handOver: HandOverHeaders = {}) => {
    const args: CommandArgs['probe_links'] = { urls };
    if (handOver.referrer) args.referrer = handOver.referrer;
    if (handOver.cookies) args.cookies = handOver.cookies;
    return command<P[], 'probe_links'>('probe_links', args);
  },
  savedFileNames: (files: FileNameQuestion[], destination: string) =>
    command<SavedFileName[], 'saved_file_names'>('saved_file_names', { files, destination }),
  getDownloads: () => command<unknown, 'get_downloads'>('get_downloads'),
  addDownload: <D>(args: CommandArgs['add_download']) => command<D, 'add_download'>('add_download', args),
  startMediaDownload: <D>(args: CommandArgs['start_media_download']) =>
    command<D, 'start_media_download'>('start_media_download', args),
  addDownloadsBatch: <D>(args: CommandArgs['add_downloads_batch']) =>
    command<D[], 'add_downloads_batch'>('add_downloads_batch', args),
  pauseDownload: (id: Id) => command<null, 'pause_download'>('pause_download', { id }),
  resumeDownload: (id: Id) => command<null, 'resume_download'>('resume_download', { id }),
  cancelDownload: (id: Id) => command<null, 'cancel_download'>('cancel_download', { id }),
  retryDownload: (id: Id) => command<null, 'retry_download'>('retry_download', { id }),
  deleteDownload: (id: Id, deleteFile: boolean) =>
    command<null, 'delete_download'>('delete_download', { id, delete_file: deleteFile }),
  updateDownload: (id: Id, updates: CommandArgs['update_download']['updates']) =>
    command<null, 'update_download'>('update_download', { id, updates }),
  moveDownloadFile: (id: Id, newDestination: string) =>
    command<null, 'move_download_file'>('move_download_file', { id, new_destination: newDestination }),
  fileExists: (path: string) => command<boolean, 'file_exists'>('file_exists', { path }),
  openFile: (path: string) => command<null, 'open_file'>('open_file', { path }),
  showInFolder: (path: string) => command<null, 'show_in_folder'>('show_in_folder', { path }),
  openFolder: (path: string) => command<null, 'open_folder'>('open_folder', { path }),
  getQueues: () => command<unknown, 'get_queues'>('get_queues'),
  getQueueSchedules: () => command<QueueSchedule[], 'get_queue_schedules'>('get_queue_schedules'),
  createQueue: <Q>(name: string, options: Record<string, unknown>) =>
    command<Q, 'create_queue'>('create_queue', { name, options }),
  updateQueue: <Q>(id: Id, options: Record<string, unknown>) =>
    command<Q, 'update_queue'>('update_queue', { id, options }),
  deleteQueue: (id: Id) => command<null, 'delete_queue'>('delete_queue', { id }),
  startQueue: (id: Id) => command<null, 'start_queue'>('start_queue', { id }),
  stopQueue: (id: Id) => command<null, 'stop_queue'>('stop_queue', { id }),
  executePostAction: (action: string, commandText?: string) =>
    command<null, 'execute_post_action'>('execute_post_action', { action, command: commandText ?? null }),
  clearAllDownloads: () => command<null, 'clear_all_downloads'>('clear_all_downloads'),
  openDevtools: () => command<null, 'open_devtools'>('open_devtools'),
};
