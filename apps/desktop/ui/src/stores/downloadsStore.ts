import { create } from 'zustand';
import { persist, type PersistStorage } from 'zustand/middleware';
import { idsOf, placeOf } from '@/lib/listIndex';
import type { Download, DownloadStatus } from '@/types';
import { awaitingEngine, releaseHeld } from './awaitingEngine';
import { readableDownloads } from './downloadRecord';
import { pageStorage, pairsOf, storedFields } from './persistence';
import { throttledProgressStorage } from './progressWrites';

export type DownloadFilter = 'all' | 'active' | 'completed' | 'failed' | 'queued' | 'paused';
export type SortKey = 'date' | 'name' | 'size' | 'progress' | 'status';
export type SortOrder = 'asc' | 'desc';

export const DOWNLOADS_STORAGE_KEY = 'velmora-downloads';

interface DownloadsFields {
  downloads: Map<string, Download>;
  selectedIds: Set<string>;
  lastSelectedId: string | null;
  focusedId: string | null;
  filter: DownloadFilter;
  searchQuery: string;
  sortBy: SortKey;
  sortOrder: SortOrder;
}

export interface DownloadsStore extends DownloadsFields {
  addDownload(download: Download): void;
  /**
   * Lists the records not listed yet and shows every status, as one change
   * of the store (one write of the saved list, one render) however many.
   */
  addRecords(records: readonly Download[]): void;
  removeDownload(id: string): void;
  updateDownload(id: string, fields: Partial<Download>): void;
  updateProgress(id: string, downloaded: number, total: number | null, speed: number, eta: number | null): void;
  updateSegmentProgress(id: string, index: number, downloaded: number): void;
  updateStatus(id: string, status: DownloadStatus, error: string | null): void;
  /**
   * Applies a batch of changes in order, as one change of the store (one write, one render).
   * A batch of progress alone is written to the page's storage at most once per `PROGRESS_WRITE_MS`.
   */
  applyChanges(changes: readonly DownloadsChange[], options?: { progressOnly?: boolean }): void;
  setSelected(ids: string[]): void;
  toggleSelected(id: string, range?: boolean): void;
  selectAll(ids?: string[]): void;
  clearSelection(): void;
  setFocusedId(id: string | null): void;
  setFilter(filter: DownloadFilter): void;
  setSearchQuery(text: string): void;
  setSortBy(key: SortKey): void;
  setSortOrder(order: SortOrder): void;
  moveToQueue(ids: string[], queueId: string): void;
}

const FILTER_STATUSES: Record<string, readonly DownloadStatus[] | undefined> = {
  active: ['downloading'],
  completed: ['completed'],
  failed: ['failed'],
  queued: ['queued', 'pending'],
  paused: ['paused'],
};

// Every key reads a missing or mistyped field as empty or zero, so each
// comparison is total and no record can make the sort throw.
const textOf = (value: unknown) => (typeof value === 'string' ? value : '');
const numberOf = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);
const progressOf = (d: Download) => {
  const size = numberOf(d.size);
  return size > 0 ? numberOf(d.downloaded) / size : 0;
};

type SortValue = number | bigint | string;

const collator = new Intl.Collator();

const FRACTION = /\.(\d+)/;

/**
 * When a record was added, in nanoseconds as a whole number: the engine
 * writes its times to the nanosecond, and the rows of one batch are made
 * within a millisecond or two. Compared by the millisecond, a batch split
 * over two of them listed its later part first (q33…q40, then q01…q32).
 */
function addedAt(d: Download): bigint {
  const text = textOf(d.created_at);
  const seconds = Date.parse(text.replace(FRACTION, '')) || 0;
  const digits = FRACTION.exec(text)?.[1] ?? '';
  return BigInt(seconds) * 1_000_000n + BigInt(digits.slice(0, 9).padEnd(9, '0'));
}

/**
 * Each sort key is read once per record and compared as a number or by the
 * collator (what localeCompare uses): a thousand rows sorted on every batch
 * of events must not parse a date or build a collator per comparison.
 */
const SORT_KEYS: Record<string, ((d: Download) => SortValue) | undefined> = {
  name: (d) => textOf(d.filename),
  size: (d) => numberOf(d.size),
  progress: progressOf,
  date: addedAt,
  status: (d) => textOf(d.status),
};

function compareKeys(a: SortValue, b: SortValue): number {
  if (typeof a === 'number' && typeof b === 'number') return a - b;
  if (typeof a === 'bigint' && typeof b === 'bigint') return a < b ? -1 : a > b ? 1 : 0;
  return collator.compare(String(a), String(b));
}

type VisibleInputs = Pick<DownloadsFields, 'downloads' | 'filter' | 'searchQuery' | 'sortBy' | 'sortOrder'>;

function computeVisible({ downloads, filter, searchQuery, sortBy, sortOrder }: VisibleInputs): Download[] {
  const statuses = FILTER_STATUSES[filter];
  let list = [...downloads.values()];
  if (statuses) list = list.filter((d) => statuses.includes(d.status));
  if (searchQuery) {
    const query = searchQuery.toLowerCase();
    list = list.filter(
      (d) => String(d.filename).toLowerCase().includes(query) || String(d.url).toLowerCase().includes(query),
    );
  }
  const keyOf = SORT_KEYS[sortBy];
  if (keyOf) {
    const direction = sortOrder === 'desc' ? -1 : 1;
    const keyed = list.map((d) => ({ d, key: keyOf(d) }));
    // Array sort is stable, so ties keep map order in both directions.
    keyed.sort((a, b) => direction * compareKeys(a.key, b.key));
    list = keyed.map((k) => k.d);
  }
  return list;
}

let lastInputs: VisibleInputs | null = null;
let lastVisible: Download[] = [];

/** The list the downloads pane shows before the sidebar's selection applies. */
export function visibleDownloads(state: VisibleInputs): Download[] {
  const same =
    lastInputs !== null &&
    lastInputs.downloads === state.downloads &&
    lastInputs.filter === state.filter &&
    lastInputs.searchQuery === state.searchQuery &&
    lastInputs.sortBy === state.sortBy &&
    lastInputs.sortOrder === state.sortOrder;
  if (!same) {
    const next = computeVisible(state);
    const unchanged = next.length === lastVisible.length && next.every((d, i) => d === lastVisible[i]);
    if (!unchanged) lastVisible = next;
    lastInputs = {
      downloads: state.downloads,
      filter: state.filter,
      searchQuery: state.searchQuery,
      sortBy: state.sortBy,
      sortOrder: state.sortOrder,
    };
  }
  return lastVisible;
}

/** Subscribes to the visible list; re-renders only when it differs shallowly. */
export function useVisibleDownloads(): Download[] {
  return useDownloadsStore(visibleDownloads);
}

/**
 * The working copy one batch of changes writes to. The map and the selection
 * are copied on their first change only, so a batch that touches nothing
 * known keeps the old objects (and the shown list its cache).
 */
export class DownloadsDraft {
  private map: Map<string, Download> | null = null;
  private selection: Set<string> | null = null;

  constructor(
    private readonly base: Map<string, Download>,
    private readonly baseSelection: Set<string>,
  ) {}

  get(id: string): Download | undefined {
    return (this.map ?? this.base).get(id);
  }

  values(): IterableIterator<Download> {
    return (this.map ?? this.base).values();
  }

  set(record: Download): void {
    this.map ??= new Map(this.base);
    this.map.set(record.id, record);
  }

  delete(id: string): void {
    this.map ??= new Map(this.base);
    this.map.delete(id);
    this.selection ??= new Set(this.baseSelection);
    this.selection.delete(id);
  }

  /** Replaces a known record by `change(record)`; null or an unknown id changes nothing. */
  patch(id: string, change: (record: Download) => Download | null): void {
    const record = this.get(id);
    const next = record ? change(record) : null;
    if (next) this.set(next);
  }

  result(): Partial<DownloadsFields> {
    return { ...(this.map ? { downloads: this.map } : {}), ...(this.selection ? { selectedIds: this.selection } : {}) };
  }
}

export type DownloadsChange = (draft: DownloadsDraft) => void;

/** The record-level changes the actions and the event batches share. */
export const downloadChanges = {
  add: (download: Download): DownloadsChange => (d) => d.set(download),
  /** A record an event may have listed first, with its status moved on since: the listed one stays. */
  addMissing: (download: Download): DownloadsChange => (d) => {
    if (!d.get(download.id)) d.set(download);
  },
  remove: (id: string): DownloadsChange => (d) => d.delete(id),
  update: (id: string, fields: Partial<Download>): DownloadsChange => (d) => d.patch(id, (r) => ({ ...r, ...fields })),
  progress:
    (id: string, downloaded: number, total: number | null, speed: number, eta: number | null): DownloadsChange =>
    (d) =>
      d.patch(id, (r) => {
        // Progress of a stored record that still waited for the engine's list: it runs.
        const status = releaseHeld(id) ? 'downloading' : r.status;
        return { ...r, status, downloaded, speed, eta, size: total ?? r.size };
      }),
  segment:
    (id: string, index: number, downloaded: number): DownloadsChange =>
    (d) =>
      d.patch(id, (r) => {
        if (!Array.isArray(r.segments) || !Number.isInteger(index) || index < 0 || index >= r.segments.length)
          return null;
        const segments = r.segments.slice();
        segments[index] = { ...segments[index], downloaded };
        return { ...r, segments };
      }),
  status:
    (id: string, status: DownloadStatus, error: string | null): DownloadsChange =>
    (d) =>
      d.patch(id, (r) => {
        releaseHeld(id);
        const next: Download = { ...r, status, error };
        // Only a completed stream can lack its sound; a restart forgets it.
        if (status !== 'completed') delete next.saved_without_sound;
        if (status !== 'downloading') {
          next.speed = 0;
          next.eta = null;
        }
        if (status === 'completed') {
          if (r.size !== null && r.size !== undefined) next.downloaded = r.size;
          next.completed_at = new Date().toISOString();
        }
        return next;
      }),
};

function applied(s: DownloadsFields, changes: readonly DownloadsChange[]): Partial<DownloadsFields> {
  const draft = new DownloadsDraft(s.downloads, s.selectedIds);
  for (const change of changes) change(draft);
  return draft.result();
}

const isText = (v: unknown): v is string => typeof v === 'string';

/** Restores the persisted subset; anything malformed falls back to the initial value. */
function mergeStored(persisted: unknown, current: DownloadsStore): DownloadsStore {
  const stored = storedFields(persisted);
  const selected = Array.isArray(stored.selectedIds) ? stored.selectedIds.filter(isText) : [];
  return {
    ...current,
    downloads: new Map(readableDownloads(pairsOf<unknown>(stored.downloads)).map(([id, record]) => [id, awaitingEngine(record)])),
    selectedIds: new Set(selected),
    filter: isText(stored.filter) ? (stored.filter as DownloadFilter) : current.filter,
    sortBy: isText(stored.sortBy) ? (stored.sortBy as SortKey) : current.sortBy,
    sortOrder: isText(stored.sortOrder) ? (stored.sortOrder as SortOrder) : current.sortOrder,
  };
}

type StoredFrom = Pick<DownloadsFields, 'downloads' | 'filter' | 'sortBy' | 'sortOrder'>;
let lastStored: { from: StoredFrom; subset: ReturnType<typeof storedSubset> } | null = null;

function storedSubset(state: StoredFrom) {
  return {
    downloads: state.downloads,
    selectedIds: new Set<string>(),
    lastSelectedId: null,
    focusedId: null,
    filter: state.filter,
    searchQuery: '',
    sortBy: state.sortBy,
    sortOrder: state.sortOrder,
  };
}

/**
 * The same object while nothing it holds changed, which the storage then
 * skips: a key press that moves the focus or the selection would otherwise
 * rewrite the whole list.
 */
function persistedSubset(state: DownloadsStore) {
  const from = lastStored?.from;
  if (
    lastStored &&
    from &&
    from.downloads === state.downloads &&
    from.filter === state.filter &&
    from.sortBy === state.sortBy &&
    from.sortOrder === state.sortOrder
  )
    return lastStored.subset;
  const subset = storedSubset(state);
  lastStored = { from: state, subset };
  return subset;
}

/**
 * Login cookies never reach the disk: each written record carries `cookies`
 * null. Copied when a write happens, not on every change, and only when it
 * holds cookies.
 */
const cookielessStorage: PersistStorage<unknown> = {
  getItem: (name) => pageStorage.getItem(name),
  removeItem: (name) => pageStorage.removeItem(name),
  setItem: (name, value) => {
    const state = value.state as ReturnType<typeof storedSubset>;
    const downloads = new Map<string, Download>();
    for (const [id, record] of state.downloads) downloads.set(id, record.cookies === null ? record : { ...record, cookies: null });
    return pageStorage.setItem(name, { ...value, state: { ...state, downloads } });
  },
};

export const useDownloadsStore = create<DownloadsStore>()(
  persist(
    (set) => ({
      downloads: new Map(),
      selectedIds: new Set(),
      lastSelectedId: null,
      focusedId: null,
      filter: 'all',
      searchQuery: '',
      sortBy: 'date',
      sortOrder: 'desc',

      addDownload: (download) => set((s) => applied(s, [downloadChanges.add(download)])),
      addRecords: (records) =>
        set((s) => ({ ...applied(s, records.map(downloadChanges.addMissing)), filter: 'all' })),
      removeDownload: (id) => set((s) => applied(s, [downloadChanges.remove(id)])),
      updateDownload: (id, fields) => set((s) => applied(s, [downloadChanges.update(id, fields)])),
      updateProgress: (id, downloaded, total, speed, eta) =>
        set((s) => applied(s, [downloadChanges.progress(id, downloaded, total, speed, eta)])),
      updateSegmentProgress: (id, index, downloaded) =>
        set((s) => applied(s, [downloadChanges.segment(id, index, downloaded)])),
      updateStatus: (id, status, error) => set((s) => applied(s, [downloadChanges.status(id, status, error)])),
      applyChanges: (changes, options) =>
        throttledProgressStorage.writing(options?.progressOnly === true, () => set((s) => applied(s, changes))),
      setSelected: (ids) => set({ selectedIds: new Set(ids), lastSelectedId: ids.length ? ids[ids.length - 1] : null }),
      toggleSelected: (id, range = false) =>
        set((s) => {
          const anchor = s.lastSelectedId;
          if (range && anchor !== null && anchor !== id) {
            const ids = idsOf(visibleDownloads(s));
            const from = placeOf(ids, anchor);
            const to = placeOf(ids, id);
            if (from >= 0 && to >= 0) {
              const selectedIds = new Set(s.selectedIds);
              for (const each of ids.slice(Math.min(from, to), Math.max(from, to) + 1)) selectedIds.add(each);
              return { selectedIds, lastSelectedId: id };
            }
          }
          const selectedIds = new Set(s.selectedIds);
          if (selectedIds.has(id)) selectedIds.delete(id);
          else selectedIds.add(id);
          return { selectedIds, lastSelectedId: id };
        }),
      selectAll: (ids) => set((s) => ({ selectedIds: new Set(ids ?? s.downloads.keys()) })),
      clearSelection: () => set({ selectedIds: new Set(), lastSelectedId: null, focusedId: null }),
      setFocusedId: (id) => set({ focusedId: id }),
      setFilter: (filter) => set({ filter }),
      setSearchQuery: (searchQuery) => set({ searchQuery }),
      setSortBy: (sortBy) => set({ sortBy }),
      setSortOrder: (sortOrder) => set({ sortOrder }),
      moveToQueue: (ids, queueId) =>
        set((s) => {
          const map = new Map(s.downloads);
          for (const id of ids) {
            const record = map.get(id);
            if (record) map.set(id, { ...record, queue_id: queueId });
          }
          return { downloads: map };
        }),
    }),
    {
      name: DOWNLOADS_STORAGE_KEY,
      version: 0,
      storage: throttledProgressStorage.storage(cookielessStorage) as unknown as PersistStorage<ReturnType<typeof persistedSubset>>,
      partialize: persistedSubset,
      merge: (persisted, current) => mergeStored(persisted, current),
    },
  ),
);
