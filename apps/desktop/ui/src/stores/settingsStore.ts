import { create } from 'zustand';
import { persist, type PersistStorage } from 'zustand/middleware';
import { isDesktopShell } from '@/bridge/client';
import { engine } from '@/bridge/engine';
import type { Settings } from '@/types';
import { pageStorage, storedFields } from './persistence';

/** The engine ignores these keys; the page keeps them itself across restarts. */
export const SETTINGS_STORAGE_KEY = 'velmora-settings';

export const PAGE_ONLY_SETTINGS = [
  'notify_on_complete',
  'notify_on_error',
  'notify_sound',
  'toast_show_success',
  'toast_show_error',
  'toast_show_info',
  'auto_check_updates',
] as const;

export type PageOnlySettings = Pick<Settings, (typeof PAGE_ONLY_SETTINGS)[number]>;

export const DEFAULT_SETTINGS: Settings = {
  default_download_path: '~/Downloads/Velmora Downloader',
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
  notify_on_complete: true,
  notify_on_error: true,
  notify_sound: true,
  toast_show_success: true,
  toast_show_error: true,
  toast_show_info: true,
  auto_check_updates: true,
  language: '',
  font: null,
  temp_storage: { mode: 'auto', custom_path: null },
};

export function pageOnlySettings(settings: Settings): PageOnlySettings {
  return Object.fromEntries(PAGE_ONLY_SETTINGS.map((key) => [key, settings[key]])) as PageOnlySettings;
}

function storedPageOnly(persisted: unknown): Partial<PageOnlySettings> {
  const stored = storedFields(persisted);
  return Object.fromEntries(
    PAGE_ONLY_SETTINGS.filter((key) => typeof stored[key] === 'boolean').map((key) => [key, stored[key]]),
  );
}

export interface SettingsStore {
  settings: Settings;
  loaded: boolean;
  setTheme(theme: Settings['theme']): void;
  setDevMode(flag: boolean): void;
  updateSettings(fields: Partial<Settings>): void;
  setDefaultDownloadPath(path: string): void;
  loadFromBackend(): Promise<void>;
  saveToBackend(): Promise<void>;
}

export const useSettingsStore = create<SettingsStore>()(
  persist(
    (set, get) => {
      const change = (fields: Partial<Settings>) => {
        set((s) => ({ settings: { ...s.settings, ...fields } }));
        void get().saveToBackend();
      };
      return {
        settings: { ...DEFAULT_SETTINGS },
        loaded: false,
        setTheme: (theme) => change({ theme }),
        setDevMode: (flag) => change({ dev_mode: flag }),
        updateSettings: (fields) => change(fields),
        setDefaultDownloadPath: (path) => change({ default_download_path: path }),
        loadFromBackend: async () => {
          if (!isDesktopShell()) {
            set({ loaded: true });
            return;
          }
          try {
            const answer = await engine.getSettings();
            set((s) => ({
              settings: { ...DEFAULT_SETTINGS, ...answer, ...pageOnlySettings(s.settings) },
              loaded: true,
            }));
          } catch (error) {
            console.error('[Settings] Failed to load settings:', (error as Error).message);
            set({ loaded: true });
          }
        },
        saveToBackend: async () => {
          if (!isDesktopShell()) return;
          try {
            await engine.updateSettings(get().settings);
          } catch (error) {
            console.error('[Settings] Failed to save settings:', (error as Error).message);
          }
        },
      };
    },
    {
      name: SETTINGS_STORAGE_KEY,
      version: 0,
      storage: pageStorage as unknown as PersistStorage<PageOnlySettings>,
      partialize: (s) => pageOnlySettings(s.settings),
      merge: (persisted, current) => ({
        ...current,
        settings: { ...current.settings, ...storedPageOnly(persisted) },
      }),
    },
  ),
);
