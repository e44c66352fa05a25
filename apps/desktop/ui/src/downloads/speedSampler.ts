import { useEffect, useRef, useState } from 'react';

export interface Sample {
  downloaded: number;
  at: number;
}

export interface SampledRate {
  speed: number;
  remaining: number | null;
}

/**
 * One sampling step: the rate since the previous sample, and the time left
 * when the size is known and the rate above 0. Null when no time has passed.
 */
export function sampleRate(previous: Sample, next: Sample, size: number | null): SampledRate | null {
  const elapsed = (next.at - previous.at) / 1000;
  if (!(elapsed > 0)) return null;
  const speed = (next.downloaded - previous.downloaded) / elapsed;
  const remaining = speed > 0 && size ? (size - next.downloaded) / speed : null;
  return { speed, remaining };
}

/**
 * Samples a download once a second while `active`; the first sample compares
 * with the count and the time at which the hook was first used.
 */
export function useSampledRate(
  downloaded: number,
  size: number | null,
  active: boolean,
  now: () => number = Date.now,
): SampledRate {
  const previous = useRef<Sample>({ downloaded, at: now() });
  const latest = useRef({ downloaded, size });
  latest.current = { downloaded, size };
  const [rate, setRate] = useState<SampledRate>({ speed: 0, remaining: null });
  useEffect(() => {
    if (!active) {
      setRate({ speed: 0, remaining: null });
      return undefined;
    }
    const timer = setInterval(() => {
      const next = { downloaded: latest.current.downloaded, at: now() };
      const result = sampleRate(previous.current, next, latest.current.size);
      if (result) setRate(result);
      previous.current = next;
    }, 1000);
    return () => clearInterval(timer);
  }, [active, now]);
  return rate;
}
