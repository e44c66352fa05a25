// The tray, the window's menu bar and the close handling, set up by the
// root at mount inside the desktop shell.
import { provideNativeShellSetup } from '@/app/shellHooks';
import { setupNativeShell } from './nativeShell';

provideNativeShellSetup(setupNativeShell);

export { setupNativeShell };
