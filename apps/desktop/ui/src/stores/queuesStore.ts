import { create } from 'zustand';
import { persist, type PersistStorage } from 'zustand/middleware';
import { NIL_UUID, type Queue } from '@/types';
import { pageStorage, pairsOf, storedFields } from './persistence';

export const QUEUES_STORAGE_KEY = 'velmora-queues';

const PAGE_LOADED_AT = new Date().toISOString();

export function defaultQueue(): Queue {
  return {
    id: NIL_UUID,
    name: 'Default',
    color: '#49ab84',
    icon: null,
    max_concurrent: 4,
    speed_limit: null,
    segment_count: null,
    schedule: null,
    post_action: 'none',
    created_at: PAGE_LOADED_AT,
  };
}

interface QueuesFields {
  queues: Map<string, Queue>;
  selectedQueueId: string | null;
}

export interface QueuesStore extends QueuesFields {
  addQueue(queue: Queue): void;
  updateQueue(id: string, fields: Partial<Queue>): void;
  removeQueue(id: string): void;
  setSelectedQueue(id: string | null): void;
}

// The stored pairs are the whole map; a map without the Default queue gets it
// back at the front, since the add dialogs, filters and menus rely on it.
function mergeStored(persisted: unknown, current: QueuesStore): QueuesStore {
  if (persisted === undefined) return current;
  const stored = storedFields(persisted);
  const pairs = pairsOf<Queue>(stored.queues);
  const queues = new Map(pairs);
  if (!queues.has(NIL_UUID)) {
    queues.clear();
    queues.set(NIL_UUID, defaultQueue());
    for (const [id, queue] of pairs) queues.set(id, queue);
  }
  const selected = stored.selectedQueueId;
  return { ...current, queues, selectedQueueId: typeof selected === 'string' ? selected : null };
}

export const useQueuesStore = create<QueuesStore>()(
  persist(
    (set) => ({
      queues: new Map([[NIL_UUID, defaultQueue()]]),
      selectedQueueId: null,
      addQueue: (queue) =>
        set((s) => {
          const queues = new Map(s.queues);
          queues.set(queue.id, queue);
          return { queues };
        }),
      updateQueue: (id, fields) =>
        set((s) => {
          const record = s.queues.get(id);
          if (!record) return {};
          const queues = new Map(s.queues);
          queues.set(id, { ...record, ...fields });
          return { queues };
        }),
      removeQueue: (id) =>
        set((s) => {
          if (id === NIL_UUID) return {};
          const queues = new Map(s.queues);
          queues.delete(id);
          return { queues, selectedQueueId: s.selectedQueueId === id ? null : s.selectedQueueId };
        }),
      setSelectedQueue: (id) => set({ selectedQueueId: id }),
    }),
    {
      name: QUEUES_STORAGE_KEY,
      version: 0,
      storage: pageStorage as unknown as PersistStorage<QueuesFields>,
      partialize: (s): QueuesFields => ({ queues: s.queues, selectedQueueId: s.selectedQueueId }),
      merge: (persisted, current) => mergeStored(persisted, current),
    },
  ),
);

/** The queue list in map order. */
export function queueList(state: QueuesFields): Queue[] {
  return [...state.queues.values()];
}
