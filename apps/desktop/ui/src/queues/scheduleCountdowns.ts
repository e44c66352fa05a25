import { useEffect, useState } from 'react';
import { isDesktopShell } from '@/bridge/client';
import { commands } from '@/bridge/commands';
import { onScheduleReload } from './scheduleReload';

export type Countdowns = ReadonlyMap<string, number | null>;

/** The timer functions the countdowns run on; tests pass fake ones. */
export interface CountdownClock {
  setInterval(run: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

const windowClock: CountdownClock = {
  setInterval: (run, ms) => setInterval(run, ms),
  clearInterval: (handle) => clearInterval(handle as ReturnType<typeof setInterval>),
};

export const RELOAD_MS = 30_000;
export const TICK_MS = 1_000;

/** The engine's answer as a map; anything that is not a list is refused. */
export function countdownsFromAnswer(answer: unknown): Map<string, number | null> | null {
  if (!Array.isArray(answer)) return null;
  const map = new Map<string, number | null>();
  for (const entry of answer) {
    if (entry === null || typeof entry !== 'object') continue;
    const { queueId, secondsUntilStart } = entry as Record<string, unknown>;
    if (typeof queueId !== 'string') continue;
    map.set(queueId, typeof secondsUntilStart === 'number' ? secondsUntilStart : null);
  }
  return map;
}

/** One second later: positive values go down by one, the rest stay. */
export function tickCountdowns(map: Countdowns): Map<string, number | null> {
  const next = new Map<string, number | null>();
  for (const [id, value] of map) next.set(id, typeof value === 'number' && value > 0 ? value - 1 : value);
  return next;
}

/**
 * Loads the engine's countdowns at once, every 30 s and whenever a queue
 * change asks for it (inside the shell only), and counts them down every
 * second in between. Returns the stop function that clears both timers.
 */
export function runScheduleCountdowns(onChange: (map: Countdowns) => void, clock: CountdownClock = windowClock): () => void {
  let current: Countdowns = new Map();
  let stopped = false;
  const publish = (next: Countdowns) => {
    if (stopped) return;
    current = next;
    onChange(current);
  };
  const load = async () => {
    if (!isDesktopShell()) return;
    try {
      const answer = await commands.getQueueSchedules();
      const map = countdownsFromAnswer(answer);
      if (!map) {
        console.error('Failed to fetch queue schedules:', 'the answer is not a list');
        return;
      }
      publish(map);
    } catch (error) {
      console.error('Failed to fetch queue schedules:', error instanceof Error ? error.message : String(error));
    }
  };
  void load();
  const reload = clock.setInterval(() => void load(), RELOAD_MS);
  const tick = clock.setInterval(() => publish(tickCountdowns(current)), TICK_MS);
  const stopListening = onScheduleReload(() => void load());
  return () => {
    stopped = true;
    stopListening();
    clock.clearInterval(reload);
    clock.clearInterval(tick);
  };
}

export function useScheduleCountdowns(clock?: CountdownClock): Countdowns {
  const [map, setMap] = useState<Countdowns>(() => new Map());
  useEffect(() => runScheduleCountdowns(setMap, clock), [clock]);
  return map;
}
