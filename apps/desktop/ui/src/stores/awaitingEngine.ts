import { isDesktopShell } from '@/bridge/client';
import type { Download } from '@/types';

type Figures = Pick<Download, 'speed' | 'eta'>;

/**
 * What the page stored of downloads that ran when it was last shown. After
 * a restart the engine has set each of them to Paused (its start-up repair
 * sends no event), so the stored "Downloading", speed and time left are the
 * last run's: until the engine's list says otherwise such a record shows
 * Paused without figures. Its figures are held here, for the page reloaded
 * over a running engine: when the engine lists it as running they come back
 * until its next progress replaces them.
 */
const held = new Map<string, Figures>();

/** A stored record as the page shows it before the engine has been asked. */
export function awaitingEngine(record: Download): Download {
  if (record.status !== 'downloading' || !isDesktopShell()) return record;
  held.set(record.id, { speed: record.speed, eta: record.eta });
  return { ...record, status: 'paused', speed: 0, eta: null };
}

/** Whether `id` still waits for the engine's word; it waits no more. */
export function releaseHeld(id: string): Figures | undefined {
  const figures = held.get(id);
  held.delete(id);
  return figures;
}

/** The engine's list came, or cannot come: nothing waits any more. */
export function releaseAllHeld(): void {
  held.clear();
}
