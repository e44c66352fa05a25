export interface ShownRate {
  speed: number;
  remaining: number | null;
}

/**
 * The details dialog's speed and time left: the engine's own figures from its
 * progress events, the ones the row and the sidebar show. Sampling the count
 * once a second gave a different figure for the same download: the count
 * moves every 500 ms and reaches the page in 100 ms batches, so a second held
 * one, two or three steps of it (0 B/s, half or one and a half times the
 * rate). The time left is the engine's, else worked out from the size and the
 * speed; none only while neither is known.
 */
export function shownRate(
  download: { downloaded: number; size: number | null; speed?: number; eta?: number | null },
  active: boolean,
): ShownRate {
  if (!active) return { speed: 0, remaining: null };
  const speed = Number.isFinite(download.speed) && (download.speed ?? 0) > 0 ? (download.speed as number) : 0;
  const eta = download.eta;
  if (typeof eta === 'number' && Number.isFinite(eta) && eta > 0) return { speed, remaining: eta };
  const left = (download.size ?? 0) - download.downloaded;
  return { speed, remaining: speed > 0 && (download.size ?? 0) > 0 ? Math.max(0, left) / speed : null };
}
