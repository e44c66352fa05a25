import { provideAutoUpdateCheck } from '@/app/shellHooks';
import { autoUpdateCheck } from './autoUpdateCheck';

export { checkForUpdate, installPendingUpdate, installUpdateWithToast } from './updateFlow';
export { autoUpdateCheck } from './autoUpdateCheck';
export { UpdateBanner } from './UpdateBanner';
export { UpdateStatusPanel } from './UpdateStatusPanel';

/** Hands the timed check to the root's start-up. */
export function installUpdateFlow(): void {
  provideAutoUpdateCheck(autoUpdateCheck);
}
