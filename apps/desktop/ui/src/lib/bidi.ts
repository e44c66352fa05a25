// Sizes, speeds, times and paths read left to right in every language:
// standing alone they sit in an element marked dir="ltr"; inside a
// translated sentence (or a tooltip or a placeholder, which have no markup)
// they are wrapped in this isolate, so an Arabic sentence does not turn
// "97.66 KB" into "KB 97.66" nor "~/" into "/~". The dictionaries write the
// same isolate around the paths they name themselves.
const LEFT_TO_RIGHT_ISOLATE = '\u2066';
const POP_DIRECTIONAL_ISOLATE = '\u2069';

export function leftToRight(text: string): string {
  return `${LEFT_TO_RIGHT_ISOLATE}${text}${POP_DIRECTIONAL_ISOLATE}`;
}


const FIRST_STRONG_ISOLATE = '\u2068';

/**
 * A name of the user's own inside a translated sentence (a toast has no
 * markup): it takes its direction from its own first letter and leaves the
 * sentence's alone, so a Latin queue name in an Arabic toast keeps the
 * quotes around it in place.
 */
export function ownName(text: string): string {
  return `${FIRST_STRONG_ISOLATE}${text}${POP_DIRECTIONAL_ISOLATE}`;
}
