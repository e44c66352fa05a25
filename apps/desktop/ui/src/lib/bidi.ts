// Text of two directions in one line. Sizes, speeds and times read left to
// right in every language: standing alone they sit in an element marked
// dir="ltr"; inside a translated sentence (or a tooltip, which has no
// markup) they are wrapped in an isolate, so an Arabic sentence does not
// turn "97.66 KB" into "KB 97.66". Names the user typed keep the direction
// of their own first letters, so a Latin name in an Arabic sentence neither
// reorders the sentence nor is reordered by it.
const LEFT_TO_RIGHT_ISOLATE = '\u2066';
const FIRST_STRONG_ISOLATE = '\u2068';
const POP_DIRECTIONAL_ISOLATE = '\u2069';

export function leftToRight(text: string): string {
  return `${LEFT_TO_RIGHT_ISOLATE}${text}${POP_DIRECTIONAL_ISOLATE}`;
}

/** A user's own text inside a sentence: the markup-free form of dir="auto". */
export function asWritten(text: string): string {
  return `${FIRST_STRONG_ISOLATE}${text}${POP_DIRECTIONAL_ISOLATE}`;
}
