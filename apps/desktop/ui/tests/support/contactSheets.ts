import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';

/**
 * After a run: one contact sheet per language and theme of every screen the
 * run kept, to look at after each change to the page. A machine without
 * ImageMagick only loses the sheets, not the run.
 */
export default function contactSheets(): void {
  const dir = process.env.VELMORA_SCREENSHOT_DIR;
  if (!dir || !existsSync(dir)) return;
  try {
    execFileSync(path.resolve(import.meta.dirname, '../../../../../scripts/contact-sheets'), [dir], { stdio: 'inherit' });
  } catch (error) {
    console.warn(`no contact sheets: ${String(error)}`);
  }
}
