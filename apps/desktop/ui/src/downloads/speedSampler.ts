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
 * Samples a download once a second while `active`. Each activation (each
 * opening of the dialog) starts afresh from the count and time at that
 * moment: a sample kept from before would average over the time the dialog
 * was closed. Until a second sample exists the record's own speed is shown.
 */
export function useSampledRate(
  downloaded: number,
  size: number | null,
  active: boolean,
  recordSpeed: number,
  now: () => number = Date.now,
): SampledRate {
  const previous = useRef<Sample>({ downloaded, at: now() });
  const latest = useRef({ downloaded, size });
  latest.current = { downloaded, size };
  const [rate, setRate] = useState<SampledRate | null>(null);
  useEffect(() => {
    setRate(null);
    if (!active) return undefined;
    previous.current = { downloaded: latest.current.downloaded, at: now() };
    const timer = setInterval(() => {
      const next = { downloaded: latest.current.downloaded, at: now() };
      const result = sampleRate(previous.current, next, latest.current.size);
      if (result) setRate(result);
      previous.current = next;
    }, 1000);
    return () => clearInterval(timer);
  }, [active, now]);
  if (!active) return { speed: 0, remaining: null };
  return rate ?? { speed: recordSpeed, remaining: null };
}
