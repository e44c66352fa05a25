// Firefox's `browser` namespace answers with promises everywhere; Chromium's
// `chrome` does too under Manifest V3. One handle serves both builds.
export const ext: typeof chrome =
  (globalThis as { browser?: typeof chrome }).browser ?? globalThis.chrome;
