// A schedule made or changed shows its countdown at once, not at the next
// periodic load: whatever changes queues asks the countdowns to load again.

type Listener = () => void;

const listeners = new Set<Listener>();

export function requestScheduleReload(): void {
  for (const listener of [...listeners]) listener();
}

/** Returns the function that stops listening. */
export function onScheduleReload(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
