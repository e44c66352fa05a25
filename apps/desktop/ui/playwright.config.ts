import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { defineConfig } from '@playwright/test';
import { slack } from './tests/support/slowdown';

const here = path.dirname(fileURLToPath(import.meta.url));
const buildDir = process.env.VELMORA_BUILD_DIR ?? path.resolve(here, '../../../build');
const distDir = process.env.VELMORA_UI_DIST ?? path.resolve(here, 'dist');
const galleryDir = process.env.VELMORA_GALLERY_DIST ?? path.join(buildDir, 'ui-e2e');

process.env.VELMORA_SCREENSHOT_DIR ??= path.join(buildDir, 'ui-screenshots');
// Each server binds a free loopback port itself and prints it; the runner
// stores the port in the environment its workers start with, and this file,
// loaded again in each worker, builds the addresses from it.
const pagePort = process.env.VELMORA_E2E_PAGE_PORT;
const serveFolder = (folder: string, portName: string) => ({
  command: `"${process.execPath}" "${path.join(here, 'tests/support/serveFolder.mjs')}" "${folder}"`,
  wait: { stdout: new RegExp(`on port (?<${portName}>\\d+)\\n`) },
  timeout: slack(60_000),
});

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
    baseURL: pagePort ? `http://127.0.0.1:${pagePort}` : undefined,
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
    serveFolder(distDir, 'velmora_e2e_page_port'),
    serveFolder(galleryDir, 'velmora_e2e_gallery_port'),
  ],
});
