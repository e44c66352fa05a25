import { isDesktopShell } from '@/bridge/client';
import { dialog } from '@/bridge/facilities';

/** Asks the shell for one folder; null when nothing was chosen or outside the shell. */
export async function pickFolder(title: string, defaultPath?: string): Promise<string | null> {
  if (!isDesktopShell()) return null;
  const answer = await dialog.open({
    directory: true,
    multiple: false,
    title,
    ...(defaultPath ? { defaultPath } : {}),
  });
  return typeof answer === 'string' ? answer : null;
}
