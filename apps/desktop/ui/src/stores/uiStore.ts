import { create } from 'zustand';
import type { LogLevel } from '@/types';

export interface ConfirmDialogConfig {
  title: string;
  description: string;
  confirmLabel?: string;
  cancelLabel?: string;
  variant?: 'destructive' | 'primary';
  onConfirm: () => void | Promise<void>;
  onCancel?: () => void;
}

export interface ConsoleLogEntry {
  id: string;
  timestamp: Date;
  level: LogLevel;
  message: string;
  data?: Record<string, unknown>;
}

export type ConsoleLogLimits = Record<LogLevel, number>;

export interface UiStore {
  sidebarCollapsed: boolean;
  showNewDownloadDialog: boolean;
  showBatchImportDialog: boolean;
  showQueueManagerDialog: boolean;
  showSettingsDialog: boolean;
  showAboutDialog: boolean;
  showBulkDeleteDialog: boolean;
  showDevConsole: boolean;
  confirmDialogOpen: boolean;
  confirmDialogConfig: ConfirmDialogConfig | null;
  isDragging: boolean;
  urlIntakeNonce: number;
  consoleLogs: ConsoleLogEntry[];
  consoleLogLimits: ConsoleLogLimits;

  setShowNewDownloadDialog(open: boolean): void;
  setShowBatchImportDialog(open: boolean): void;
  setShowQueueManagerDialog(open: boolean): void;
  setShowSettingsDialog(open: boolean): void;
  setShowAboutDialog(open: boolean): void;
  setShowBulkDeleteDialog(open: boolean): void;
  setShowDevConsole(shown: boolean): void;
  toggleSidebar(): void;
  openConfirmDialog(config: ConfirmDialogConfig): void;
  closeConfirmDialog(): void;
  setIsDragging(flag: boolean): void;
  routeUrlIntake(count: number): void;
  setConsoleLogLimits(limits: Partial<ConsoleLogLimits>): void;
  addConsoleLog(line: { level: string; message: string; data?: Record<string, unknown> }): void;
  clearConsoleLogs(): void;
}

const LEVELS: readonly LogLevel[] = ['debug', 'info', 'warn', 'error'];
const FALLBACK_LIMIT = 100;

function isLevel(level: string): level is LogLevel {
  return (LEVELS as readonly string[]).includes(level);
}

/** Keeps each level's newest lines up to its limit, in order of arrival. */
export function trimConsoleLogs(lines: ConsoleLogEntry[], limits: Partial<ConsoleLogLimits>): ConsoleLogEntry[] {
  const kept: Record<LogLevel, number> = { debug: 0, info: 0, warn: 0, error: 0 };
  const result: ConsoleLogEntry[] = [];
  for (let i = lines.length - 1; i >= 0; i -= 1) {
    const line = lines[i];
    if (!isLevel(line.level)) continue;
    const limit = limits[line.level] || FALLBACK_LIMIT;
    if (kept[line.level] >= limit) continue;
    kept[line.level] += 1;
    result.push(line);
  }
  return result.reverse();
}

export const useUiStore = create<UiStore>()((set) => ({
  sidebarCollapsed: false,
  showNewDownloadDialog: false,
  showBatchImportDialog: false,
  showQueueManagerDialog: false,
  showSettingsDialog: false,
  showAboutDialog: false,
  showBulkDeleteDialog: false,
  showDevConsole: true,
  confirmDialogOpen: false,
  confirmDialogConfig: null,
  isDragging: false,
  urlIntakeNonce: 0,
  consoleLogs: [],
  consoleLogLimits: { info: 200, warn: 100, error: 100, debug: 100 },

  setShowNewDownloadDialog: (open) => set({ showNewDownloadDialog: open }),
  setShowBatchImportDialog: (open) => set({ showBatchImportDialog: open }),
  setShowQueueManagerDialog: (open) => set({ showQueueManagerDialog: open }),
  setShowSettingsDialog: (open) => set({ showSettingsDialog: open }),
  setShowAboutDialog: (open) => set({ showAboutDialog: open }),
  setShowBulkDeleteDialog: (open) => set({ showBulkDeleteDialog: open }),
  setShowDevConsole: (shown) => set({ showDevConsole: shown }),
  toggleSidebar: () => set((s) => ({ sidebarCollapsed: !s.sidebarCollapsed })),
  openConfirmDialog: (config) => set({ confirmDialogOpen: true, confirmDialogConfig: config }),
  closeConfirmDialog: () => set({ confirmDialogOpen: false, confirmDialogConfig: null }),
  setIsDragging: (flag) => set({ isDragging: flag }),
  routeUrlIntake: (count) =>
    set((s) => ({
      urlIntakeNonce: s.urlIntakeNonce + 1,
      showNewDownloadDialog: count === 1,
      showBatchImportDialog: count > 1,
    })),
  setConsoleLogLimits: (limits) => set((s) => ({ consoleLogLimits: { ...s.consoleLogLimits, ...limits } })),
  addConsoleLog: ({ level, message, data }) =>
    set((s) => {
      const entry: ConsoleLogEntry = {
        id: crypto.randomUUID(),
        timestamp: new Date(),
        level: level as LogLevel,
        message,
        ...(data === undefined ? {} : { data }),
      };
      return { consoleLogs: trimConsoleLogs([...s.consoleLogs, entry], s.consoleLogLimits) };
    }),
  clearConsoleLogs: () => set({ consoleLogs: [] }),
}));
