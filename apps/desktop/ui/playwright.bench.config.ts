import { defineConfig } from '@playwright/test';
import base from './playwright.config';

// Benchmarks, never checks: figures only, one at a time, never run by CTest.
//   npx vite build && npx playwright test -c playwright.bench.config.ts
export default defineConfig({
  ...base,
  testDir: 'tests/bench',
  testMatch: '**/*.bench.ts',
  workers: 1,
  fullyParallel: false,
  timeout: 600_000,
  globalTeardown: undefined,
  // The page alone: no gallery.
  webServer: Array.isArray(base.webServer) ? base.webServer[0] : base.webServer,
});
