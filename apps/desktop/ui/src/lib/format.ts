const UNITS = ['B', 'KB', 'MB', 'GB', 'TB'] as const;

/** A byte count in its one written form: "1.5 KB", "117.74 MB". */
export function formatBytes(bytes: number, decimals = 2): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return '0 B';
  // floor(log1024(bytes)), counted exactly (a logarithm quotient can land
  // just under a whole number at powers of 1024). Counts beyond the table
  // stay in TB and fractions stay in B.
  let k = 0;
  while (k < UNITS.length - 1 && bytes >= 1024 ** (k + 1)) k += 1;
  const value = bytes / 1024 ** k;
  return `${parseFloat(value.toFixed(Math.max(0, decimals)))} ${UNITS[k]}`;
}

export function formatSpeed(bytesPerSecond: number): string {
  return `${formatBytes(bytesPerSecond)}/s`;
}

/** Remaining time: "45s", "1m 0s", "25h 0m"; there is no day unit. */
export function formatDuration(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds < 0) return '0s';
  const whole = Math.floor(seconds);
  if (whole < 60) return `${whole}s`;
  if (whole < 3600) return `${Math.floor(whole / 60)}m ${whole % 60}s`;
  return `${Math.floor(whole / 3600)}h ${Math.floor((whole % 3600) / 60)}m`;
}
