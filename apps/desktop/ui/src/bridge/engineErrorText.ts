// The engine words a refusal "Invalid operation: <why>": its log and the
// browser extension read that text as it stands, so the engine keeps it and
// the page shows the user the why alone, also where a longer text quotes it.
const REFUSAL = /(^|: )Invalid operation: /g;

/** An engine error text as the user reads it. */
export function engineErrorText(text: string): string {
  return text.replace(REFUSAL, '$1');
}
