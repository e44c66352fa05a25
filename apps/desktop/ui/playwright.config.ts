import { execFileSync } from 'node:child_process';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { defineConfig } from '@playwright/test';
import { slack } from './tests/support/slowdown';

const here = path.dirname(fileURLToPath(import.meta.url));
const buildDir = process.env.VELMORA_BUILD_DIR ?? path.resolve(here, '../../../build');
const distDir = process.env.VELMORA_UI_DIST ?? path.resolve(here, 'dist');
const galleryDir = process.env.VELMORA_GALLERY_DIST ?? path.join(buildDir, 'ui-e2e');

// Free ports chosen once by the runner; its workers inherit them through the
// environment, so parallel runs from other build folders do not collide.
function freePort(): string {
  return execFileSync(process.execPath, [
    '-e',
    "const s=require('net').createServer();s.listen(0,'127.0.0.1',()=>{process.stdout.write(String(s.address().port));s.close();});",
  ]).toString();
}
process.env.VELMORA_E2E_PAGE_PORT ??= freePort();
process.env.VELMORA_E2E_GALLERY_PORT ??= freePort();
process.env.VELMORA_SCREENSHOT_DIR ??= path.join(buildDir, 'ui-screenshots');
const pagePort = process.env.VELMORA_E2E_PAGE_PORT;
const galleryPort = process.env.VELMORA_E2E_GALLERY_PORT;
// Vite's own script under this Node, not through npx: every shard starts two
// servers, and npx's package lookup cost more CPU than the server's start.
const vite = `"${process.execPath}" "${path.join(here, 'node_modules/vite/bin/vite.js')}"`;

export default defineConfig({
  testDir: 'tests/e2e',
  // The browser checks are named *.e2e.ts.
  testMatch: '**/*.e2e.ts',
  // One folder per runner: the shards of one build run side by side.
  outputDir: process.env.VELMORA_E2E_RESULTS ?? path.join(buildDir, 'ui-test-results'),
  fullyParallel: true,
  // Generous: the machines that run this are shared with compilers; every
  // time-out follows VELMORA_TEST_SLOWDOWN.
  timeout: slack(90_000),
  expect: { timeout: slack(10_000) },
  // Half the cores: the C++ suites run beside it under CTest.
  workers: process.env.VELMORA_E2E_WORKERS
    ? Number(process.env.VELMORA_E2E_WORKERS)
    : Math.min(6, Math.max(2, Math.floor(os.availableParallelism() / 2))),
  forbidOnly: !!process.env.CI,
  // No second try: a check that passes only on retry has a race to remove.
  retries: 0,
  reporter: [['list']],
  // CTest's shards leave the sheets to one entry after them all.
  globalTeardown: process.env.VELMORA_CONTACT_SHEETS ? undefined : './tests/support/contactSheets.ts',
  use: {
    baseURL: `http://127.0.0.1:${pagePort}`,
    viewport: { width: 1100, height: 760 },
    launchOptions: {
      // Debian's headless build of the same chromium: the page renders alike,
      // without the full browser's shell around it, at half the CPU of a run
      // on two cores. VELMORA_CHROMIUM names another (the full /usr/bin/chromium).
      executablePath: process.env.VELMORA_CHROMIUM ?? '/usr/bin/chromium-headless-shell',
      args: [
        '--no-sandbox',
        '--disable-gpu',
        '--disable-quic',
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
      ],
    },
  },
  webServer: [
    {
      command: `${vite} preview --host 127.0.0.1 --port ${pagePort} --strictPort --bypass-lock --outDir "${distDir}"`,
      url: `http://127.0.0.1:${pagePort}/`,
      reuseExistingServer: false,
      timeout: slack(60_000),
    },
    {
      command: `${vite} preview --config vite.gallery.config.ts --host 127.0.0.1 --port ${galleryPort} --strictPort --bypass-lock --outDir "${galleryDir}"`,
      url: `http://127.0.0.1:${galleryPort}/`,
      reuseExistingServer: false,
      timeout: slack(60_000),
    },
  ],
});
