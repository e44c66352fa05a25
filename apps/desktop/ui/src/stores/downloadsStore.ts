import { create } from 'zustand';
import { persist, type PersistStorage } from 'zustand/middleware';
import type { Download, DownloadStatus } from '@/types';
import { pageStorage, pairsOf, storedFields } from './persistence';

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
  removeDownload(id: string): void;
  updateDownload(id: string, fields: Partial<Download>): void;
  updateProgress(id: string, downloaded: number, total: number | null, speed: number, eta: number | null): void;
  updateSegmentProgress(id: string, index: number, downloaded: number): void;
  updateStatus(id: string, status: DownloadStatus, error: string | null): void;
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

const progressOf = (d: Download) => (d.size ? d.downloaded / d.size : 0);

const COMPARE: Record<string, ((a: Download, b: Download) => number) | undefined> = {
  name: (a, b) => a.filename.localeCompare(b.filename),
  size: (a, b) => (a.size || 0) - (b.size || 0),
  progress: (a, b) => progressOf(a) - progressOf(b),
  date: (a, b) => (Date.parse(a.created_at) || 0) - (Date.parse(b.created_at) || 0),
  status: (a, b) => a.status.localeCompare(b.status),
};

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
  const compare = COMPARE[sortBy];
  if (compare) {
    const direction = sortOrder === 'desc' ? -1 : 1;
    // Array sort is stable, so ties keep map order in both directions.
    list.sort((a, b) => direction * compare(a, b));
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

function withRecord(
  downloads: Map<string, Download>,
  id: string,
  change: (record: Download) => Download | null,
): Map<string, Download> | null {
  const record = downloads.get(id);
  if (!record) return null;
  const next = change(record);
  if (!next) return null;
  const map = new Map(downloads);
  map.set(id, next);
  return map;
}

const isText = (v: unknown): v is string => typeof v === 'string';

/** Restores the persisted subset; anything malformed falls back to the initial value. */
function mergeStored(persisted: unknown, current: DownloadsStore): DownloadsStore {
  const stored = storedFields(persisted);
  const selected = Array.isArray(stored.selectedIds) ? stored.selectedIds.filter(isText) : [];
  return {
    ...current,
    downloads: new Map(pairsOf<Download>(stored.downloads)),
    selectedIds: new Set(selected),
    filter: isText(stored.filter) ? (stored.filter as DownloadFilter) : current.filter,
    sortBy: isText(stored.sortBy) ? (stored.sortBy as SortKey) : current.sortBy,
    sortOrder: isText(stored.sortOrder) ? (stored.sortOrder as SortOrder) : current.sortOrder,
  };
}

/** Login cookies never reach the disk: each written record carries `cookies` null. */
function persistedSubset(state: DownloadsStore) {
  const downloads = new Map<string, Download>();
  for (const [id, record] of state.downloads) downloads.set(id, { ...record, cookies: null });
  return {
    downloads,
    selectedIds: new Set<string>(),
    lastSelectedId: null,
    focusedId: null,
    filter: state.filter,
    searchQuery: '',
    sortBy: state.sortBy,
    sortOrder: state.sortOrder,
  };
}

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

      addDownload: (download) =>
        set((s) => {
          const map = new Map(s.downloads);
          map.set(download.id, download);
          return { downloads: map };
        }),
      removeDownload: (id) =>
        set((s) => {
          const map = new Map(s.downloads);
          map.delete(id);
          const selectedIds = new Set(s.selectedIds);
          selectedIds.delete(id);
          return { downloads: map, selectedIds };
        }),
      updateDownload: (id, fields) =>
        set((s) => {
          const map = withRecord(s.downloads, id, (r) => ({ ...r, ...fields }));
          return map ? { downloads: map } : {};
        }),
      updateProgress: (id, downloaded, total, speed, eta) =>
        set((s) => {
          const map = withRecord(s.downloads, id, (r) => ({
            ...r,
            downloaded,
            speed,
            eta,
            size: total ?? r.size,
          }));
          return map ? { downloads: map } : {};
        }),
      updateSegmentProgress: (id, index, downloaded) =>
        set((s) => {
          const map = withRecord(s.downloads, id, (r) => {
            if (!Array.isArray(r.segments) || !Number.isInteger(index) || index < 0 || index >= r.segments.length)
              return null;
            const segments = r.segments.slice();
            segments[index] = { ...segments[index], downloaded };
            return { ...r, segments };
          });
          return map ? { downloads: map } : {};
        }),
      updateStatus: (id, status, error) =>
        set((s) => {
          const map = withRecord(s.downloads, id, (r) => {
            const next: Download = { ...r, status, error };
            if (status !== 'downloading') {
              next.speed = 0;
              next.eta = null;
            }
            if (status === 'completed') {
              if (r.size !== null && r.size !== undefined) next.downloaded = r.size;
              next.completed_at = new Date().toISOString();
            }
            return next;
          });
          return map ? { downloads: map } : {};
        }),
      setSelected: (ids) => set({ selectedIds: new Set(ids), lastSelectedId: ids.length ? ids[ids.length - 1] : null }),
      toggleSelected: (id, range = false) =>
        set((s) => {
          const anchor = s.lastSelectedId;
          if (range && anchor !== null && anchor !== id) {
            const ids = visibleDownloads(s).map((d) => d.id);
            const from = ids.indexOf(anchor);
            const to = ids.indexOf(id);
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
      storage: pageStorage as unknown as PersistStorage<ReturnType<typeof persistedSubset>>,
      partialize: persistedSubset,
      merge: (persisted, current) => mergeStored(persisted, current),
    },
  ),
);
