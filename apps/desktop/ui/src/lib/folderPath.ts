/** True for "~" alone and "~/…", the only forms that name the home folder. */
export function isHomeRelative(path: string): boolean {
  return path === '~' || path.startsWith('~/');
}

/**
 * A typed folder that names no one place: not absolute, and not the home
 * folder ("~" or "~/…"). The engine refuses it, since its files would land
 * wherever the program happened to start. The empty text is no folder at
 * all; each field decides what that means.
 */
export function isRelativeFolder(path: string): boolean {
  return path !== '' && !path.startsWith('/') && !isHomeRelative(path);
}
