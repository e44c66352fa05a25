// Toasts go through src/kit/toast.ts alone, so they can be filtered by kind
// in one place: no other file may import sonner.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { defaultSourceRoot, sourceFiles } from './source-files.mjs';

const root = process.argv[2] ?? defaultSourceRoot;
const allowed = path.join(root, 'kit', 'toast.ts');
const IMPORT = /(from\s+|import\s*\(\s*|require\s*\(\s*|import\s+)['"]sonner(\/[^'"]*)?['"]/;

const hits = [];
for (const file of sourceFiles(root)) {
  if (path.resolve(file) === path.resolve(allowed)) continue;
  if (IMPORT.test(readFileSync(file, 'utf8'))) hits.push(path.relative(process.cwd(), file));
}
if (hits.length) {
  console.error('toast guard: import toasts from src/kit/toast.ts, not sonner:');
  for (const h of hits) console.error(`  ${h}`);
  process.exit(1);
}
console.log('toast guard: sonner is imported by src/kit/toast.ts alone');
