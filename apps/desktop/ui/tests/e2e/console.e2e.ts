import { expect, test, type Page } from '../support/test';
import { withShell } from '../support/e2e';

type Call = { name: string; args: Record<string, unknown> };
const calls = (page: Page) => page.evaluate(() => (window as unknown as { __velmoraCalls: Call[] }).__velmoraCalls);
const emit = (page: Page, event: string, payload: unknown) =>
  page.evaluate(([e, p]) => (window as unknown as { __velmoraFake: { emit: (e: string, p: unknown) => void } }).__velmoraFake.emit(e as string, p), [event, payload]);

test('the developer console: filters, event forms, collapse, copy and close', async ({ page }) => {
  await withShell(page, { settings: { dev_mode: true } });
  await page.goto('/');
  const panel = page.getByTestId('developer-console');
  await expect(panel.getByText('Developer console')).toBeVisible();
  await expect(panel.getByTestId('console-filters').getByRole('radio')).toHaveText(['All', 'Errors', 'Warnings', 'Debug', 'Info']);
  await expect(panel.getByText('No logs yet. Events will appear here.')).toBeVisible();

  await emit(page, 'backend-log', { level: 'warn', message: 'Slow server', target: 'velmora_core::net', module: null, file: null, line: null, fields: {} });
  await emit(page, 'backend-log', { level: 'info', message: 'No target', target: '', module: null, file: null, line: null, fields: {} });
  await emit(page, 'core-error', { type: 'Error', payload: { message: 'Database error: locked', context: 'save' } });
  await expect(panel.getByText('[velmora_core::net] Slow server')).toBeVisible();
  await expect(panel.getByText('No target', { exact: true })).toBeVisible();
  await expect(panel.getByText('Database error: locked (save)')).toBeVisible();

  await panel.getByTestId('console-body').click({ position: { x: 5, y: 5 } });
  await page.keyboard.press('Control+a');
  await panel.locator('[data-entry]').first().click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Copy selected' }).click();
  const copied = await page.evaluate(() => (window as unknown as { __velmoraFake: { clipboard: { text: string } } }).__velmoraFake.clipboard.text);
  const lines = copied.split('\n');
  expect(lines).toHaveLength(3);
  expect(lines[0]).toMatch(/^\[.+\] WARN \[velmora_core::net\] Slow server \{.*\}$/);
  expect(lines[1]).toMatch(/^\[.+\] INFO No target \{.*\}$/);
  expect(lines[2]).toMatch(/^\[.+\] ERROR Database error: locked \(save\) \{"context":"save"\}$/);

  // An engine line with no module, file, line or fields shows no block of nulls.
  await expect(panel.locator('[data-entry]').first()).not.toContainText('null');

  await page.getByTestId('console-collapse').click();
  const strip = page.getByTestId('console-strip');
  await expect(strip).toBeVisible();
  // Collapsed, the console is one line of controls and gives the rest to the list.
  const panelHeight = () => page.locator('#console').evaluate((el) => el.getBoundingClientRect().height);
  const expandHeight = await strip.getByRole('button', { name: 'Expand console' }).evaluate((el) => el.getBoundingClientRect().height);
  await expect.poll(panelHeight).toBeLessThanOrEqual(expandHeight + 16);
  await expect.poll(panelHeight).toBeGreaterThanOrEqual(expandHeight);
  await expect(strip.locator('[data-badge]')).toHaveText(['1', '1']);
  await strip.getByRole('button', { name: 'Turn off developer mode' }).click();
  await expect(page.getByTestId('console-strip')).toHaveCount(0);
  await expect.poll(async () => (await calls(page)).filter((c) => c.name === 'update_settings').at(-1)?.args.settings).toMatchObject({ dev_mode: false });
});
