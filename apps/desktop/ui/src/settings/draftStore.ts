import { create } from 'zustand';
import { useCategoriesStore } from '@/stores/categoriesStore';
import { useSettingsStore } from '@/stores/settingsStore';
import type { Settings, SiteCredential } from '@/types';
import { EMPTY_LOGIN_FORM, type LoginForm } from './credentialRecord';
import type { SettingsTab } from './tabs';
import { followCategories, followStore, seedPaths, type CategoryPaths, type SettingsKey } from './workingCopy';

/** The revealed-set mark of the login form's own password field. */
export const FORM_REVEAL_MARK = 'form';

export interface LoginFormState {
  shown: boolean;
  editing: SiteCredential | null;
  fields: LoginForm;
}

export interface SettingsDraft {
  copy: Settings;
  edited: Set<SettingsKey>;
  paths: CategoryPaths;
  editedPaths: Set<string>;
  changed: boolean;
  saving: boolean;
  tab: SettingsTab;
  login: LoginFormState;
  revealed: Set<string>;

  /** Every opening: the copy and the paths from the stores, nothing changed. */
  seed(): void;
  /** The stores changed while open. */
  followSettings(settings: Settings): void;
  followCategories(): void;
  edit<K extends SettingsKey>(key: K, value: Settings[K]): void;
  /** An immediate choice: the copy follows, nothing is left to save. */
  mirror<K extends SettingsKey>(key: K, value: Settings[K]): void;
  editPath(id: string, text: string): void;
  setTab(tab: SettingsTab): void;
  setSaving(saving: boolean): void;
  markSaved(): void;
  /** Cancel: back to the store's record and the first tab. */
  reset(): void;
  /** The dialog closed: no password stays shown. */
  hidePasswords(): void;
  setLogin(login: Partial<LoginFormState>): void;
  setLoginFields(fields: Partial<LoginForm>): void;
  toggleReveal(id: string): void;
}

const storeSettings = () => ({ ...useSettingsStore.getState().settings });

export const useSettingsDraft = create<SettingsDraft>()((set) => ({
  copy: storeSettings(),
  edited: new Set(),
  paths: {},
  editedPaths: new Set(),
  changed: false,
  saving: false,
  tab: 'downloads',
  login: { shown: false, editing: null, fields: { ...EMPTY_LOGIN_FORM } },
  revealed: new Set(),

  seed: () =>
    set({
      copy: storeSettings(),
      edited: new Set(),
      paths: seedPaths(useCategoriesStore.getState().categories),
      editedPaths: new Set(),
      changed: false,
    }),
  followSettings: (settings) => set((s) => ({ copy: followStore(settings, s.copy, s.edited) })),
  followCategories: () =>
    set((s) => ({ paths: followCategories(useCategoriesStore.getState().categories, s.paths, s.editedPaths) })),
  edit: (key, value) =>
    set((s) => ({ copy: { ...s.copy, [key]: value }, edited: new Set(s.edited).add(key), changed: true })),
  mirror: (key, value) => set((s) => ({ copy: { ...s.copy, [key]: value } })),
  editPath: (id, text) =>
    set((s) => ({ paths: { ...s.paths, [id]: text }, editedPaths: new Set(s.editedPaths).add(id), changed: true })),
  setTab: (tab) => set({ tab }),
  setSaving: (saving) => set({ saving }),
  markSaved: () => set({ changed: false, edited: new Set(), editedPaths: new Set() }),
  reset: () => set({ tab: 'downloads', copy: storeSettings(), edited: new Set(), changed: false }),
  hidePasswords: () => set((s) => ({ revealed: new Set(), login: { ...s.login, fields: { ...s.login.fields, password: '' } } })),
  setLogin: (login) => set((s) => ({ login: { ...s.login, ...login } })),
  setLoginFields: (fields) => set((s) => ({ login: { ...s.login, fields: { ...s.login.fields, ...fields } } })),
  toggleReveal: (id) =>
    set((s) => {
      const revealed = new Set(s.revealed);
      if (revealed.has(id)) revealed.delete(id);
      else revealed.add(id);
      return { revealed };
    }),
}));
