import { commands } from '@/bridge/commands';
import { releaseAllHeld, releaseHeld } from '@/stores/awaitingEngine';
import { isDownloadRecord } from '@/stores/downloadRecord';
import type { DownloadsDraft } from '@/stores/downloadsStore';
import type { Download } from '@/types';

/** The engine's download list, or null when it cannot be had. */
export async function fetchEngineDownloads(): Promise<Download[] | null> {
  try {
    const answer = await commands.getDownloads();
    if (!Array.isArray(answer)) {
      console.error("[Downloads] The engine's download list is not a list");
      return null;
    }
    return answer.filter(isDownloadRecord);
  } catch (error) {
    console.error("[Downloads] Failed to read the engine's downloads:", (error as Error).message);
    return null;
  }
}

/** The fields the engine is the authority on; the rest (queue, category, colour) the page may have changed. */
const ENGINE_FIELDS = ['status', 'error', 'filename', 'size', 'downloaded', 'segments'] as const;

const same = (a: unknown, b: unknown) => a === b || JSON.stringify(a) === JSON.stringify(b);

/**
 * Lays the engine's state over the stored list at start-up. The engine may
 * have repaired a download while the page was gone (a running download comes
 * back paused) without sending any event, so the stored status, speed and
 * remaining time would otherwise stay wrong until the next event. Downloads
 * with an event since the request keep the event's newer state. Records the
 * engine does not know stay, but nothing moves them any more.
 *
 * Records the engine holds and the page lacks (its stored list was lost or
 * unreadable, or a removal's `delete_download` failed) are added as the
 * engine gives them: a list that hides downloads the engine still runs and
 * resumes would be plainly wrong.
 */
export function reconcileWithEngine(draft: DownloadsDraft, engine: readonly Download[], newer: ReadonlySet<string>): void {
  const known = new Map(engine.map((record) => [record.id, record]));
  for (const record of engine) {
    if (draft.get(record.id) || newer.has(record.id)) continue;
    draft.set({ ...record, speed: 0, eta: null });
  }
  for (const record of [...draft.values()]) {
    if (newer.has(record.id)) continue;
    const next: Download = { ...record, ...releaseHeld(record.id) };
    const fromEngine = known.get(record.id);
    if (fromEngine) for (const field of ENGINE_FIELDS) (next as unknown as Record<string, unknown>)[field] = fromEngine[field];
    if (!fromEngine || next.status !== 'downloading') {
      next.speed = 0;
      next.eta = null;
    }
    const changed = Object.keys(next).some((key) => !same(next[key as keyof Download], record[key as keyof Download]));
    if (changed) draft.set(next);
  }
  releaseAllHeld();
}
