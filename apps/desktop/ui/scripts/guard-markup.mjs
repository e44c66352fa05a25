// Texts are always rendered as text: no markup insertion anywhere in src/.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { defaultSourceRoot, sourceFiles } from './source-files.mjs';

const root = process.argv[2] ?? defaultSourceRoot;
const FORBIDDEN = /\b(innerHTML|outerHTML|insertAdjacentHTML|dangerouslySetInnerHTML)\b|document\.write(ln)?\s*\(/;

const hits = [];
for (const file of sourceFiles(root)) {
  readFileSync(file, 'utf8')
    .split('\n')
    .forEach((line, i) => {
      if (FORBIDDEN.test(line)) hits.push(`${path.relative(process.cwd(), file)}:${i + 1}: ${line.trim()}`);
    });
}
if (hits.length) {
  console.error('markup guard: markup insertion is not allowed:');
  for (const h of hits) console.error(`  ${h}`);
  process.exit(1);
}
console.log('markup guard: no markup insertion');
