import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';
import { slack } from './tests/support/slowdown';

export default defineConfig({
  plugins: [react()],
  resolve: { alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) } },
  test: {
    environment: 'jsdom',
    include: ['tests/unit/**/*.test.{ts,tsx}'],
    setupFiles: ['tests/support/vitestSetup.ts'],
    css: false,
    // Slack for machines shared with compilers, stretched by
    // VELMORA_TEST_SLOWDOWN; no test measures time.
    testTimeout: slack(30_000),
    hookTimeout: slack(10_000),
  },
});
