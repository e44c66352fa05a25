import { isDesktopShell } from '@/bridge/client';
import { updater } from '@/bridge/facilities';

let answer: Promise<boolean> | null = null;

/**
 * Whether the system's package manager owns this installation: then the
 * program never offers or installs an update itself. Asked once per page;
 * a failed question counts as "not managed".
 */
export function isSystemManaged(): Promise<boolean> {
  answer ??= isDesktopShell()
    ? updater.systemInstall().then(
        (managed) => managed === true,
        () => false,
      )
    : Promise.resolve(false);
  return answer;
}

let source: Promise<boolean> | null = null;

/**
 * Whether this build has an update address at all: without one a check can
 * find nothing, and "the latest" would say more than is known. Asked once
 * per page; a failed question counts as "has one".
 */
export function hasUpdateSource(): Promise<boolean> {
  source ??= isDesktopShell()
    ? updater.hasSource().then(
        (has) => has !== false,
        () => true,
      )
    : Promise.resolve(true);
  return source;
}

/** Forgets the cached answers (tests start each case afresh). */
export function forgetSystemManaged(): void {
  answer = null;
  source = null;
}
