import { formatBytesIn } from '@/lib/format';

/** The file card's own size form: always two decimals above 1 KB ("1.50 MB", "2.00 KB"). */
export function fileCardSize(bytes: number, lng?: string): string {
  for (const unit of [3, 2, 1]) if (bytes >= 1024 ** unit) return formatBytesIn(bytes, unit, 2, lng);
  return formatBytesIn(bytes, 0, 0, lng);
}
