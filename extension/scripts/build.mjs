// Builds the extension for Chromium and Firefox: `node scripts/build.mjs
// --out <dir>` writes <dir>/chromium, <dir>/firefox and a zip of each.
import { build } from "esbuild";
import { cpSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { manifestFor } from "./manifest.mjs";
import { zipFolder } from "./zip.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const outArg = process.argv.indexOf("--out");
const out = resolve(outArg > 0 ? process.argv[outArg + 1] : join(root, "dist"));
const { version } = JSON.parse(readFileSync(join(root, "package.json"), "utf8"));

const bundles = join(out, ".bundles");
rmSync(bundles, { recursive: true, force: true });
await build({
  entryPoints: {
    background: join(root, "src/background/main.ts"),
    popup: join(root, "src/popup/popup.ts"),
    options: join(root, "src/options/options.ts"),
  },
  outdir: bundles,
  bundle: true,
  format: "iife",
  target: ["chrome120", "firefox128"],
  charset: "utf8",
  legalComments: "none",
  logLevel: "warning",
});

for (const browser of ["chromium", "firefox"]) {
  const dir = join(out, browser);
  rmSync(dir, { recursive: true, force: true });
  mkdirSync(dir, { recursive: true });
  for (const f of ["background.js", "popup.js", "options.js"]) cpSync(join(bundles, f), join(dir, f));
  for (const f of ["popup.html", "popup.css", "options.html", "options.css", "common.css"]) {
    cpSync(join(root, "src/pages", f), join(dir, f));
  }
  cpSync(join(root, "_locales"), join(dir, "_locales"), { recursive: true });
  cpSync(join(root, "icons"), join(dir, "icons"), { recursive: true });
  writeFileSync(join(dir, "manifest.json"), `${JSON.stringify(manifestFor(browser, version), null, 2)}\n`);
  zipFolder(dir, join(out, `velmora-downloader-${browser}.zip`));
}
rmSync(bundles, { recursive: true, force: true });
