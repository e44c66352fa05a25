// Writes a nested dictionary from "key<TAB>text" lines (the form the
// translations were written in): node scripts/tsv-to-locale.mjs in.tsv out.json
import { readFileSync, writeFileSync } from 'node:fs';

const [input, output] = process.argv.slice(2);
const tree = {};
for (const line of readFileSync(input, 'utf8').split('\n')) {
  if (!line.trim()) continue;
  const tab = line.indexOf('\t');
  const key = line.slice(0, tab);
  const text = line.slice(tab + 1);
  const parts = key.split('.');
  let node = tree;
  for (const part of parts.slice(0, -1)) node = node[part] ??= {};
  node[parts.at(-1)] = text;
}
writeFileSync(output, JSON.stringify(tree, null, 2) + '\n');
