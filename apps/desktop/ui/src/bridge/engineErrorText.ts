import { translate } from '@/i18n/i18n';

// The engine words a refusal "Invalid operation: <why>": its log and the
// browser extension read that text as it stands, so the engine keeps it and
// the page shows the user the why alone, also where a longer text quotes it.
const REFUSAL = /(^|: )Invalid operation: /g;

// Refusals the page says in its own language: the engine's fixed text, and
// the dictionary key that says it.
const TRANSLATED: ReadonlyArray<[RegExp, string]> = [[/Not a full folder path \(start it with \/ or ~\/\): .*$/s, 'common.fullFolderPath']];

/** An engine error text as the user reads it. */
export function engineErrorText(text: string): string {
  const why = text.replace(REFUSAL, '$1');
  for (const [pattern, key] of TRANSLATED) {
    if (pattern.test(why)) return why.replace(pattern, translate(key));
  }
  return why;
}
