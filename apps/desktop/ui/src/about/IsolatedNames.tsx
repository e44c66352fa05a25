import type { ReactNode } from 'react';

// A folder, a path, an address or a file name inside a sentence: Latin
// words joined by hyphens, slashes, colons, dots or a hash.
const TECHNICAL_NAME = /[A-Za-z0-9]+(?:[-/:#.]+[A-Za-z0-9]+)+\/?/g;

/**
 * A translated sentence with each technical name in a left-to-right
 * isolate that never breaks: in Arabic "browser-extension" would otherwise
 * split at its hyphen and put the hyphen on the wrong side.
 */
export function IsolatedNames({ text }: { text: string }): ReactNode {
  const parts: ReactNode[] = [];
  let at = 0;
  for (const match of text.matchAll(TECHNICAL_NAME)) {
    parts.push(text.slice(at, match.index));
    parts.push(
      <bdi key={match.index} dir="ltr" className="whitespace-nowrap" data-name="">
        {match[0]}
      </bdi>,
    );
    at = match.index + match[0].length;
  }
  parts.push(text.slice(at));
  return parts;
}
