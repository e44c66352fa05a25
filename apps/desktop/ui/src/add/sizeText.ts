const UNITS: ReadonlyArray<[number, string]> = [
  [2 ** 30, 'GB'],
  [2 ** 20, 'MB'],
  [1024, 'KB'],
];

/** The file card's own size form: always two decimals above 1 KB ("1.50 MB", "2.00 KB"). */
export function fileCardSize(bytes: number): string {
  for (const [unit, name] of UNITS) if (bytes >= unit) return `${(bytes / unit).toFixed(2)} ${name}`;
  return `${bytes} B`;
}
