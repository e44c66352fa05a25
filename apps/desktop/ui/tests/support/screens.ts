import { readFileSync } from 'node:fs';
import path from 'node:path';
import { expect, type Page } from './test';
import { settled } from './e2e';

const lookFaults = readFileSync(path.join(import.meta.dirname, 'look-faults.js'), 'utf8');
export type Faults = Record<string, string[]>;

/** The page's look faults, all of them (`look-faults.js`). */
export const faults = (page: Page) => page.evaluate(lookFaults) as Promise<Faults>;

/** Only the rules that found something. */
export const found = (all: Faults) => Object.fromEntries(Object.entries(all).filter(([, list]) => list.length));

/** Escape, as often as a person presses it, until no dialog, picker or menu is left. */
export async function closeDialogs(page: Page) {
  const open = page.locator('[role="dialog"], [role="alertdialog"], [role="menu"]');
  await expect
    .poll(async () => {
      if ((await open.count()) > 0) await page.keyboard.press('Escape');
      await settled(page);
      return open.count();
    })
    .toBe(0);
}
