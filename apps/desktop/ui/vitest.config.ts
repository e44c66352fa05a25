import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';

// Kept in step with tests/support/slowdown.ts: importing that file here makes
// Vite's config loader warn.
const factor = Number(process.env.VELMORA_TEST_SLOWDOWN);
const slowdown = factor > 0 ? factor : 1;

// Pure logic that needs no document: plain Node runs it without jsdom's
// start-up, which costs more than the tests themselves. Any other file runs
// in jsdom.
const LOGIC = ['addPayloads', 'batchItems', 'credentialMatch', 'fileNames', 'format', 'paneMath', 'queueRules', 'settingsNumbers', 'settingsWorkingCopy', 'sidebarRules'].map(
  (name) => `tests/unit/${name}.test.ts`,
);

export default defineConfig({
  plugins: [react()],
  resolve: { alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) } },
  test: {
    css: false,
    // Slack for machines shared with compilers, stretched by
    // VELMORA_TEST_SLOWDOWN; no test measures time.
    testTimeout: 30_000 * slowdown,
    hookTimeout: 10_000 * slowdown,
    // Each file still gets a fresh worker and module graph; a thread rather
    // than a process per file is 11% less time on two cores, more where new
    // processes are dear (on eight busy cores a process start costs up to 9x).
    pool: 'threads',
    projects: [
      {
        extends: true,
        test: {
          name: 'dom',
          environment: 'jsdom',
          include: ['tests/unit/**/*.test.{ts,tsx}'],
          exclude: LOGIC,
          setupFiles: ['tests/support/vitestSetup.ts'],
        },
      },
      { extends: true, test: { name: 'logic', environment: 'node', include: LOGIC } },
    ],
  },
});
