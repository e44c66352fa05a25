// Sizes, speeds and times read left to right in every language: standing
// alone they sit in an element marked dir="ltr"; inside a translated
// sentence (or a tooltip, which has no markup) they are wrapped in this
// isolate, so an Arabic sentence does not turn "97.66 KB" into "KB 97.66".
const LEFT_TO_RIGHT_ISOLATE = '\u2066';
const POP_DIRECTIONAL_ISOLATE = '\u2069';

export function leftToRight(text: string): string {
  return `${LEFT_TO_RIGHT_ISOLATE}${text}${POP_DIRECTIONAL_ISOLATE}`;
}

