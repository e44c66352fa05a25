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

/** Forgets the cached answer (tests start each case afresh). */
export function forgetSystemManaged(): void {
  answer = null;
}
