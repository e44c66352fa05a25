import { translate } from '@/i18n/i18n';
import { leftToRight } from '@/lib/bidi';

// The engine words a refusal "Invalid operation: <why>": its log and the
// browser extension read that text as it stands, so the engine keeps it and
// the page shows the user the why alone, also where a longer text quotes it.
const REFUSAL = /(^|: )Invalid operation: /g;

// Refusals the page says in its own language: the engine's fixed text, and
// the dictionary key that says it. A folder's refusal names the folder
// given and the part of it at fault, which the sentence keeps left to right.
const TRANSLATED: ReadonlyArray<[RegExp, string]> = [
  [/Not a full folder path \(start it with \/ or ~\/\): .*$/s, 'common.fullFolderPath'],
  [/Cannot write to the folder (.*): (.*) is a file, not a folder$/s, 'common.folderIsFile'],
  [/Cannot write to the folder (.*): (.*) is a link to a place that does not exist$/s, 'common.folderLinkToNothing'],
  [/Cannot write to the folder (.*): no permission to write in (.*)$/s, 'common.folderNotWritable'],
  [/The folder of a running download cannot change: pause it first$/s, 'common.runningDestination'],
];

/** An engine error text as the user reads it. */
export function engineErrorText(text: string): string {
  const why = text.replace(REFUSAL, '$1');
  for (const [pattern, key] of TRANSLATED) {
    const found = pattern.exec(why);
    if (!found) continue;
    const [, folder = '', part = ''] = found;
    return why.slice(0, found.index) + translate(key, { folder: leftToRight(folder), part: leftToRight(part) });
  }
  return why;
}
