import { expect, type Page } from './test';
import { seedStorage, withShell } from './e2e';
import type { FakeBridgeConfig } from './fakeBridge';
import { FIXTURE, id, paneStorage } from './paneFixture';

export type Call = { name: string; args: Record<string, unknown> };

export const calls = async (page: Page, name?: string): Promise<Call[]> => {
  const all = await page.evaluate(() => (window as unknown as { __velmoraCalls?: Call[] }).__velmoraCalls ?? []);
  return name ? all.filter((c) => c.name === name) : all;
};

/** Opens the page with the fixture (or other downloads), inside the fake shell unless told otherwise. */
export async function openPane(
  page: Page,
  options: { shell?: boolean; config?: FakeBridgeConfig; downloads?: unknown[] } = {},
): Promise<void> {
  if (options.shell !== false) await withShell(page, options.config ?? {});
  await seedStorage(page, paneStorage(options.downloads ?? FIXTURE));
  await page.goto('/');
  await expect(page.locator('[data-download-item]').first()).toBeVisible();
}

export const row = (page: Page, n: number) => page.locator(`[data-download-id="${id(n)}"]`);
export const badge = (page: Page, n: number) => row(page, n).locator('[data-status-badge]');
export const list = (page: Page) => page.locator('[data-download-list]');

/** Chooses an entry of the row's dropdown menu by its text. */
export async function rowMenu(page: Page, n: number, item: string): Promise<void> {
  await row(page, n).locator('[data-row-menu-button]').click();
  await page.locator('[data-row-menu]').getByRole('menuitem', { name: item, exact: true }).click();
}

export const selectedCount = (page: Page) => page.locator('[data-selected-count]');

/** The same, by the entry's action, for any language. */
export async function rowMenuAction(page: Page, n: number, action: string): Promise<void> {
  await row(page, n).locator('[data-row-menu-button]').click();
  await page.locator(`[data-row-menu] [data-menu-action="${action}"]`).click();
}
