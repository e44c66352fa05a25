// The script and component files under a folder, for the source guards.
import { readdirSync, statSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const defaultSourceRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../src');

export function* sourceFiles(dir) {
  for (const name of readdirSync(dir)) {
    const full = path.join(dir, name);
    if (statSync(full).isDirectory()) yield* sourceFiles(full);
    else if (/\.(ts|tsx|js|jsx|mjs)$/.test(name)) yield full;
  }
}
