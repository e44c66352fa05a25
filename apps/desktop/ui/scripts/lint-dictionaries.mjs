// Checks the three dictionaries against each other, the key list and the
// typography rules. Usage: node scripts/lint-dictionaries.mjs [en fr ar]
// (paths default to src/i18n/locales/*.json). Exits 1 with every problem named.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const ui = path.resolve(here, '..');
const readLines = (file) =>
  readFileSync(path.join(ui, 'tests/support', file), 'utf8')
    .split('\n')
    .map((l) => l.trim())
    .filter((l) => l && !l.startsWith('#'));

const [enPath, frPath, arPath] =
  process.argv.length > 2
    ? process.argv.slice(2)
    : ['en', 'fr', 'ar'].map((l) => path.join(ui, 'src/i18n/locales', `${l}.json`));

function flatten(node, prefix, out, problems, file) {
  for (const [key, value] of Object.entries(node)) {
    const full = prefix ? `${prefix}.${key}` : key;
    if (typeof value === 'string') out.set(full, value);
    else if (value && typeof value === 'object') flatten(value, full, out, problems, file);
    else problems.push(`${file}: ${full}: not a text`);
  }
  return out;
}

const problems = [];
const load = (file, label) => {
  try {
    return flatten(JSON.parse(readFileSync(file, 'utf8')), '', new Map(), problems, label);
  } catch (error) {
    problems.push(`${label}: cannot read: ${error.message}`);
    return new Map();
  }
};
const dicts = { en: load(enPath, 'en'), fr: load(frPath, 'fr'), ar: load(arPath, 'ar') };

const listed = readLines('dictionary-keys.txt');
const added = readLines('dictionary-added-keys.txt');
const allowed = new Set([...listed, ...added]);
const frExempt = new Set(readLines('dictionary-fr-exempt.txt'));
// A path named inside a sentence ("~/", "/usr/bin/say") reads left to right
// in every language only inside a left-to-right isolate: an Arabic sentence
// shows a bare "~/" as "/~". One standing alone (a field's sample path) needs none.
const PATH_IN_SENTENCE = /(?:^|[\s(«"“])(~\/\S*|\/[^\s/]\S*)/u;
function pathOutsideIsolate(text) {
  const bare = text.replace(/\u2066[^\u2069]*\u2069/gu, '\u2066\u2069');
  const found = bare.match(PATH_IN_SENTENCE);
  return found && found[1] !== text.trim() ? found[1] : null;
}
const placeholders = (text) => [...text.matchAll(/\{\{\s*(\w+)\s*\}\}/g)].map((m) => m[1]).sort().join(',');

for (const [lang, dict] of Object.entries(dicts)) {
  for (const key of allowed) if (!dict.has(key)) problems.push(`${lang}: missing key ${key}`);
  for (const [key, text] of dict) {
    if (!allowed.has(key)) problems.push(`${lang}: key not in the list: ${key}`);
    if (!text.trim()) problems.push(`${lang}: ${key}: empty text`);
    if (/[<>]/.test(text)) problems.push(`${lang}: ${key}: markup character`);
    if (text.includes('...')) problems.push(`${lang}: ${key}: "..." instead of the ellipsis character`);
    const path = pathOutsideIsolate(text);
    if (path) problems.push(`${lang}: ${key}: path "${path}" outside a left-to-right isolate (U+2066 … U+2069)`);
  }
}

for (const [key, en] of dicts.en) {
  for (const lang of ['fr', 'ar']) {
    const text = dicts[lang].get(key);
    if (text === undefined) continue;
    if (placeholders(text) !== placeholders(en))
      problems.push(`${lang}: ${key}: placeholders {${placeholders(text)}} differ from English {${placeholders(en)}}`);
    if (en.includes('…') && !text.includes('…')) problems.push(`${lang}: ${key}: lacks the ellipsis character`);
  }
  const ar = dicts.ar.get(key);
  if (ar !== undefined && en.includes('Velmora') && !ar.includes('Velmora'))
    problems.push(`ar: ${key}: lacks "Velmora"`);
}

for (const [key, text] of dicts.fr) {
  if (frExempt.has(key)) continue;
  if (text.includes("'")) problems.push(`fr: ${key}: ASCII apostrophe (use ’)`);
  if (text.includes('"')) problems.push(`fr: ${key}: ASCII double quote (use « … »)`);
  // A colon or question mark after a word needs a plain space before it
  // (a placeholder or a closing guillemet counts as a word).
  if (/[^\s]:(\s|$)/.test(text)) problems.push(`fr: ${key}: no space before ":"`);
  if (/[^\s]\?/.test(text)) problems.push(`fr: ${key}: no space before "?"`);
}

if (problems.length) {
  console.error(`dictionary lint: ${problems.length} problem(s)`);
  for (const p of problems) console.error(`  ${p}`);
  process.exit(1);
}
console.log(`dictionary lint: ${dicts.en.size} keys in en, fr and ar agree`);
