/** True for "~" alone and "~/…", the only forms that name the home folder. */
export function isHomeRelative(path: string): boolean {
  return path === '~' || path.startsWith('~/');
}

/**
 * A typed or pasted folder without the white space at its ends, as the
 * engine takes it: a space after the last letter would otherwise name
 * another folder, one whose name ends in an invisible space.
 */
export function typedFolder(path: string): string {
  return path.replace(/^[ \t\n\r\f\v]+|[ \t\n\r\f\v]+$/g, '');
}

/**
 * A typed folder that names no one place: not absolute, and not the home
 * folder ("~" or "~/…"). The engine refuses it, since its files would land
 * wherever the program happened to start. The empty text is no folder at
 * all; each field decides what that means.
 */
export function isRelativeFolder(typed: string): boolean {
  const path = typedFolder(typed);
  return path !== '' && !path.startsWith('/') && !isHomeRelative(path);
}
