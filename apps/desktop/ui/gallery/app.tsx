// The whole page, built with the maker values of the test fixture (see
// vite.gallery.config.ts): the views that show them are checked here. The
// browser tests reach two states through the hooks below: the About dialog,
// whose openers live in the native menus, and each state of the update flow.
import '@/app/main';
import { useUiStore } from '@/stores/uiStore';
import { useUpdateStatusStore, type UpdateStatus } from '@/stores/updateStatusStore';

Object.assign(window, {
  __velmoraShowAbout: () => useUiStore.getState().setShowAboutDialog(true),
  __velmoraSetUpdate: (status: UpdateStatus, version: string | null) =>
    useUpdateStatusStore.getState().setStatus(status, version),
});
