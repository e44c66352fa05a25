import type { PersistStorage, StorageValue } from 'zustand/middleware';

/**
 * How often progress alone reaches the page's storage. Each write is the
 * whole download list (megabytes with a thousand rows); the engine's list
 * replaces the stored figures at the next start anyway.
 */
export const PROGRESS_WRITE_MS = 2000;

type Held = [name: string, value: StorageValue<unknown>];

/**
 * Wraps a store's storage so that writes made while `writing(true, …)` runs
 * are written at most once per `PROGRESS_WRITE_MS`, the newest one last.
 * Any other write goes through at once and replaces what was held; the page
 * going away writes what is held. A write of the very state object last
 * written or held is skipped (the store hands back the same object while
 * nothing it keeps changed).
 */
export function progressWriteThrottle() {
  let inner: PersistStorage<unknown> | null = null;
  let progressOnly = false;
  let held: Held | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let lastWrite = Number.NEGATIVE_INFINITY;
  let lastState: unknown = undefined;

  const write = (name: string, value: StorageValue<unknown>) => {
    lastWrite = Date.now();
    return inner?.setItem(name, value);
  };
  const drop = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    held = null;
  };
  const writeHeld = () => {
    const pending = held;
    drop();
    if (pending) void write(...pending);
  };
  if (typeof window !== 'undefined') window.addEventListener('pagehide', writeHeld);

  return {
    storage(wrapped: PersistStorage<unknown>): PersistStorage<unknown> {
      inner = wrapped;
      return {
        getItem: (name) => wrapped.getItem(name),
        setItem: (name, value) => {
          if (value.state === lastState) return;
          lastState = value.state;
          const wait = lastWrite + PROGRESS_WRITE_MS - Date.now();
          if (!progressOnly || wait <= 0) {
            drop();
            return write(name, value);
          }
          held = [name, value];
          timer ??= setTimeout(writeHeld, wait);
        },
        removeItem: (name) => {
          drop();
          lastState = undefined;
          return wrapped.removeItem(name);
        },
      };
    },
    /** Runs `change` with its writes counted as progress alone or not. */
    writing(progress: boolean, change: () => void): void {
      progressOnly = progress;
      try {
        change();
      } finally {
        progressOnly = false;
      }
    },
    flush: writeHeld,
  };
}

/** The downloads store's throttle. */
export const throttledProgressStorage = progressWriteThrottle();
