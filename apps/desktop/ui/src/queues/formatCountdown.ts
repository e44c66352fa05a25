/** The chip text of a queue's next scheduled start, or null for no chip. */
export function formatCountdown(seconds: number | null | undefined): string | null {
  if (seconds === null || seconds === undefined || !Number.isFinite(seconds)) return null;
  // Fixed English on purpose: the chip is read at a glance, like the units.
  if (seconds < 60) return 'Starting soon';
  const h = Math.floor(seconds / 3600);
  const m = Math.floor((seconds % 3600) / 60);
  if (h === 0) return `${m}m`;
  if (h < 24) return `${h}h ${m}m`;
  return `${Math.floor(h / 24)}d ${h % 24}h`;
}
