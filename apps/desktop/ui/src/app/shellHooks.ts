// Start-up steps that later parts of the page fill in: the tray, menus and
// close handler, and the automatic update check. Each returns its teardown.

export type Teardown = () => void;

let nativeShellSetup: () => Promise<Teardown | void> = async () => undefined;
let updateCheck: () => Promise<void> = async () => undefined;

export function setupNativeShell(): Promise<Teardown | void> {
  return nativeShellSetup();
}

export function autoUpdateCheck(): Promise<void> {
  return updateCheck();
}

export function provideNativeShellSetup(setup: () => Promise<Teardown | void>): void {
  nativeShellSetup = setup;
}

export function provideAutoUpdateCheck(check: () => Promise<void>): void {
  updateCheck = check;
}
