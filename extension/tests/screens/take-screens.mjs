// Screenshots of the built popup (connected with streams and downloads; the
// program not running; the program refusing this browser; a Firefox install
// waiting for approval, named as the program names it) and the options page,
// in en/fr/ar, light and dark.
// `node tests/screens/take-screens.mjs <built chromium folder> <out folder>`
import { mkdirSync, readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { chromium } from "playwright-core";

const here = dirname(fileURLToPath(import.meta.url));
const buildDir = process.env.VELMORA_BUILD_DIR ?? join(here, "..", "..", "..", "build");
const built = resolve(process.argv[2] ?? join(buildDir, "extension", "chromium"));
const out = resolve(process.argv[3] ?? join(buildDir, "extension-screens"));
mkdirSync(out, { recursive: true });
const stub = readFileSync(join(here, "stub-chrome.js"), "utf8");
const state = JSON.parse(readFileSync(join(here, "popup-state.json"), "utf8"));

const settings = {
  port: 7899,
  catchDownloads: true,
  minSize: 2097152,
  skipExtensions: ["torrent", "crx"],
  skipSites: ["intranet.example", "*.cdn.example"],
  detectStreams: true,
};

const scenes = [
  { name: "popup-connected", page: "popup.html", width: 360, state, missingOrigins: [] },
  { name: "popup-not-running", page: "popup.html", width: 360, state: { ...state, status: undefined, streams: [], downloads: [] }, missingOrigins: [] },
  // After a revoke: the program is there and refuses this browser.
  {
    name: "popup-refused",
    page: "popup.html",
    width: 360,
    state: {
      ...state,
      status: undefined,
      refusal: "Forbidden: this extension was denied in Velmora Downloader (Settings, Extensions)",
      streams: [],
      downloads: [],
    },
    missingOrigins: [],
  },
  {
    name: "popup-waiting-firefox",
    page: "popup.html",
    width: 360,
    state: {
      ...state,
      status: undefined,
      refusal: "Forbidden: this extension is waiting for approval in Velmora Downloader",
      streams: [],
      downloads: [],
    },
    missingOrigins: [],
    origin: "moz-extension://5e0c2a9d-7f41-4b6e-9a3c-1d2e3f405162/",
  },
  { name: "options", page: "options.html", width: 720, state, missingOrigins: ["https://*/*"] },
];

const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", "--allow-file-access-from-files"],
});
for (const language of ["en", "fr", "ar"]) {
  const messages = JSON.parse(readFileSync(join(built, "_locales", language, "messages.json"), "utf8"));
  for (const colorScheme of ["light", "dark"]) {
    const context = await browser.newContext({ colorScheme, locale: language, viewport: { width: 360, height: 400 } });
    for (const scene of scenes) {
      const page = await context.newPage();
      await page.setViewportSize({ width: scene.width, height: 400 });
      const screen = { messages, language, state: scene.state, settings, missingOrigins: scene.missingOrigins, origin: scene.origin };
      await page.addInitScript(`window.__screen = ${JSON.stringify(screen)};\n${stub}`);
      const errors = [];
      page.on("pageerror", (e) => errors.push(e.message));
      await page.goto(pathToFileURL(join(built, scene.page)).href);
      await page.waitForFunction(() => document.documentElement.dir !== "" && document.title !== "");
      if (scene.page === "popup.html") await page.waitForSelector("#downloads > *");
      await page.evaluate(() => document.fonts.ready);
      if (errors.length) throw new Error(`${scene.name} ${language}: ${errors.join("; ")}`);
      // Nothing may stick out sideways at the popup's width.
      const wide = await page.evaluate(() => document.documentElement.scrollWidth);
      if (wide > scene.width) throw new Error(`${scene.name} ${language} is ${wide} px wide`);
      await page.screenshot({ path: join(out, `${scene.name}-${language}-${colorScheme}.png`), fullPage: true });
      await page.close();
    }
    await context.close();
  }
}
await browser.close();
console.log(`screenshots in ${out}`);
