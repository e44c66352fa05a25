import { BRIDGE_GLOBAL, NOT_IN_DESKTOP_APP, type EventHandler, type ShellBridge } from './contract';
import { engineErrorText } from './engineErrorText';

function bridge(): ShellBridge | undefined {
  if (typeof window === 'undefined') return undefined;
  return (window as unknown as Record<string, ShellBridge | undefined>)[BRIDGE_GLOBAL];
}

/** True inside the desktop shell, which injects its bridge object. */
export function isDesktopShell(): boolean {
  return bridge() !== undefined;
}

/**
 * Turns whatever a rejection carries into an Error whose message is readable
 * text: the toasts show `error.message` as their description.
 */
export function toError(reason: unknown): Error {
  const error = anyError(reason);
  const shown = engineErrorText(error.message);
  return shown === error.message ? error : new Error(shown);
}

function anyError(reason: unknown): Error {
  if (reason instanceof Error) return reason;
  if (typeof reason === 'string') return new Error(reason);
  if (reason !== null && typeof reason === 'object') {
    const message = (reason as { message?: unknown }).message;
    if (typeof message === 'string') return new Error(message);
    try {
      return new Error(JSON.stringify(reason));
    } catch {
      return new Error(String(reason));
    }
  }
  return new Error(String(reason));
}

/** Sends a command or facility request to the shell. */
export async function invoke<T>(name: string, args?: Record<string, unknown>): Promise<T> {
  const shell = bridge();
  if (!shell) throw new Error(NOT_IN_DESKTOP_APP);
  try {
    return (await shell.invoke(name, args ?? {})) as T;
  } catch (reason) {
    throw toError(reason);
  }
}

/** Subscribes to a page event; resolves with the function that unsubscribes. */
export async function listen<T>(event: string, handler: (payload: T) => void): Promise<() => void> {
  const shell = bridge();
  if (!shell) throw new Error(NOT_IN_DESKTOP_APP);
  const id = await shell.listen(event, handler as EventHandler);
  let released = false;
  return () => {
    if (released) return;
    released = true;
    shell.unlisten(event, id);
  };
}
