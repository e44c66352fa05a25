import { create } from 'zustand';
import { persist, type PersistStorage } from 'zustand/middleware';
import { pageStorage, storedFields } from './persistence';

export const BATCH_IMPORT_STORAGE_KEY = 'velmora-batch-import';

interface BatchImportFields {
  hideHtmlPages: boolean;
  startImmediately: boolean;
}

export interface BatchImportOptionsStore extends BatchImportFields {
  setHideHtmlPages(flag: boolean): void;
  setStartImmediately(flag: boolean): void;
}

export const useBatchImportOptionsStore = create<BatchImportOptionsStore>()(
  persist(
    (set) => ({
      hideHtmlPages: false,
      startImmediately: false,
      setHideHtmlPages: (flag) => set({ hideHtmlPages: flag }),
      setStartImmediately: (flag) => set({ startImmediately: flag }),
    }),
    {
      name: BATCH_IMPORT_STORAGE_KEY,
      version: 0,
      storage: pageStorage as unknown as PersistStorage<BatchImportFields>,
      partialize: (s): BatchImportFields => ({ hideHtmlPages: s.hideHtmlPages, startImmediately: s.startImmediately }),
      merge: (persisted, current) => {
        const stored = storedFields(persisted);
        const flag = (key: keyof BatchImportFields) =>
          typeof stored[key] === 'boolean' ? (stored[key] as boolean) : current[key];
        return { ...current, hideHtmlPages: flag('hideHtmlPages'), startImmediately: flag('startImmediately') };
      },
    },
  ),
);
