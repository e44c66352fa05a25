import { useEffect, useState } from 'react';

/** False during the first render, true afterwards: transitions start only then. */
export function useFirstRenderDone(): boolean {
  const [done, setDone] = useState(false);
  useEffect(() => {
    const frame = requestAnimationFrame(() => setDone(true));
    return () => cancelAnimationFrame(frame);
  }, []);
  return done;
}
