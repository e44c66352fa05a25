import { create } from 'zustand';

export type UpdateStatus = 'idle' | 'checking' | 'current' | 'downloading' | 'ready' | 'installing' | 'error';

export interface UpdateStatusStore {
  status: UpdateStatus;
  version: string | null;
  setStatus(status: UpdateStatus, version?: string | null): void;
}

export const useUpdateStatusStore = create<UpdateStatusStore>()((set) => ({
  status: 'idle',
  version: null,
  setStatus: (status, version = null) => set({ status, version }),
}));
