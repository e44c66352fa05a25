import { create } from 'zustand';

/** "Later" on the update banner hides it until the page is loaded again. */
export const useBannerDismissal = create<{ later: boolean; dismiss(): void }>()((set) => ({
  later: false,
  dismiss: () => set({ later: true }),
}));
