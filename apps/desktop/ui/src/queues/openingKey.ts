import { useRef } from 'react';

const keys = new WeakMap<object, number>();
let next = 1;

function objectKey(value: object | null): string {
  if (!value) return 'none';
  let key = keys.get(value);
  if (key === undefined) {
    key = next++;
    keys.set(value, key);
  }
  return String(key);
}

/**
 * A key and record for an editor's form: a new key at each opening and when
 * another record is given while open; while the dialog fades out both stay
 * as they were, so the closing dialog does not flash another form.
 */
export function useOpeningKey<T extends object>(open: boolean, record: T | null | undefined): { key: string; shown: T | null } {
  const openings = useRef(0);
  const wasOpen = useRef(false);
  const last = useRef<{ key: string; shown: T | null }>({ key: '', shown: null });
  if (open && !wasOpen.current) openings.current += 1;
  wasOpen.current = open;
  if (open) last.current = { key: `${openings.current}:${objectKey(record ?? null)}`, shown: record ?? null };
  return last.current;
}
