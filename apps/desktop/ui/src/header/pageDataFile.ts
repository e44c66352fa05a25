import { isDesktopShell } from '@/bridge/client';
import { engine } from '@/bridge/engine';
import { dialog, fs } from '@/bridge/facilities';
import { translate } from '@/i18n/i18n';
import { showToast } from '@/kit/toast';
import { useDownloadsStore, visibleDownloads } from '@/stores/downloadsStore';
import { useQueuesStore } from '@/stores/queuesStore';
import type { Download, DownloadStatus, Queue } from '@/types';

export interface ExportedDownload {
  url: string;
  filename: string;
  destination: string;
  status: DownloadStatus;
  size: number | null;
  queue_id: string;
}

export interface PageExportFile {
  version: '1.0';
  exportedAt: string;
  downloads: ExportedDownload[];
  queues: Queue[];
}

export const EXPORT_FILE_NAME = 'velmora-export.json';
const JSON_FILTER = [{ name: 'JSON', extensions: ['json'] }];

/** The file's object; keys are written in this order. */
export function buildPageExportFile(listed: readonly Download[], queues: readonly Queue[], now: Date): PageExportFile {
  return {
    version: '1.0',
    exportedAt: now.toISOString(),
    downloads: listed.map((d) => ({
      url: d.url,
      filename: d.filename,
      destination: d.destination,
      status: d.status,
      size: d.size ?? null,
      queue_id: d.queue_id,
    })),
    queues: [...queues],
  };
}

export function pageExportText(file: PageExportFile): string {
  return JSON.stringify(file, null, 2);
}

/** Tools › Export data: the listed downloads and all queues, to a file the user picks. */
export async function exportPageData(): Promise<void> {
  if (!isDesktopShell()) {
    showToast('error', translate('toasts.exportDesktopOnly'));
    return;
  }
  try {
    const path = await dialog.save({ defaultPath: EXPORT_FILE_NAME, filters: JSON_FILTER });
    if (!path) return;
    const file = buildPageExportFile(
      visibleDownloads(useDownloadsStore.getState()),
      [...useQueuesStore.getState().queues.values()],
      new Date(),
    );
    await fs.writeTextFile(path, pageExportText(file));
    showToast('success', translate('toasts.dataExported'));
  } catch (error) {
    console.error('[Export] Failed to export data:', (error as Error).message);
    showToast('error', translate('toasts.exportFailed'));
  }
}

/**
 * A file handed on by someone else must not place a download in a hidden
 * folder (autostart, shell profiles) or one relative to who knows where: the
 * destination is absolute and no component starts with ".".
 */
export function isSafeImportDestination(destination: unknown): destination is string {
  if (typeof destination !== 'string' || !destination.startsWith('/')) return false;
  return destination.split('/').every((part) => !part.startsWith('.'));
}

export type ImportPlan =
  | { kind: 'unreadable' }
  | { kind: 'invalidFormat' }
  | { kind: 'entries'; entries: unknown[] };

/** What the file's text allows: a list of entries, or which failure to show. */
export function planImport(text: string): ImportPlan {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return { kind: 'unreadable' };
  }
  const file = (parsed ?? {}) as { version?: unknown; downloads?: unknown };
  if (typeof file !== 'object' || !file.version || !file.downloads) return { kind: 'invalidFormat' };
  if (!Array.isArray(file.downloads)) return { kind: 'unreadable' };
  return { kind: 'entries', entries: file.downloads };
}

/** Adds the entries one after another; answers how many the engine accepted. */
export async function addImportedEntries(entries: readonly unknown[]): Promise<number> {
  let added = 0;
  for (const [index, entry] of entries.entries()) {
    const fields = (entry !== null && typeof entry === 'object' ? entry : {}) as Record<string, unknown>;
    if (!isSafeImportDestination(fields.destination)) {
      console.warn(`[Import] Entry ${index} skipped: unsafe or missing destination`, fields.destination);
      continue;
    }
    try {
      await engine.addDownload({
        url: fields.url as string,
        destination: fields.destination,
        queue_id: fields.queue_id as string,
      });
      added += 1;
    } catch (error) {
      console.error(`[Import] Entry ${index} could not be added:`, (error as Error).message);
    }
  }
  return added;
}

/** Tools › Import data: a page export file's downloads, added through the engine. */
export async function importPageData(): Promise<void> {
  if (!isDesktopShell()) {
    showToast('error', translate('toasts.importDesktopOnly'));
    return;
  }
  let text: string;
  try {
    const picked = await dialog.open({ multiple: false, filters: JSON_FILTER });
    const path = Array.isArray(picked) ? picked[0] : picked;
    if (!path) return;
    text = await fs.readTextFile(path);
  } catch (error) {
    console.error('[Import] Failed to read the file:', (error as Error).message);
    showToast('error', translate('toasts.importFailed'));
    return;
  }
  const plan = planImport(text);
  if (plan.kind === 'invalidFormat') {
    showToast('error', translate('toasts.invalidExportFormat'));
    return;
  }
  if (plan.kind === 'unreadable') {
    console.error('[Import] The file is not a readable export');
    showToast('error', translate('toasts.importFailed'));
    return;
  }
  const added = await addImportedEntries(plan.entries);
  if (added === 0 && plan.entries.length > 0) showToast('error', translate('toasts.importFailed'));
  else showToast('success', translate('toasts.imported', { n: added }));
}
