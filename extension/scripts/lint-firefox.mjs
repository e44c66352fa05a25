// `web-ext lint` over the built Firefox folder; any error or warning fails.
// The folder: the first argument, else $VELMORA_BUILD_DIR/extension/firefox.
import { spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import { join } from "node:path";

const dir =
  process.argv[2] ?? (process.env.VELMORA_BUILD_DIR ? join(process.env.VELMORA_BUILD_DIR, "extension", "firefox") : "");
if (!dir || !existsSync(join(dir, "manifest.json"))) {
  console.error(`No built Firefox extension at "${dir}": build first (scripts/build)`);
  process.exit(2);
}
const run = spawnSync("npx", ["--no-install", "web-ext", "lint", "--source-dir", dir, "--output", "json"], {
  encoding: "utf8",
  maxBuffer: 16 * 1024 * 1024,
});
let report;
try {
  report = JSON.parse(run.stdout);
} catch {
  console.error(run.stdout, run.stderr);
  process.exit(2);
}
for (const kind of ["errors", "warnings", "notices"]) {
  for (const m of report[kind]) console.log(`${kind}: ${m.code} ${m.file ?? ""} ${m.message}`);
}
process.exit(report.errors.length + report.warnings.length > 0 ? 1 : 0);
