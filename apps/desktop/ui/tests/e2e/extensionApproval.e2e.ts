import { expect, test, type Page } from '../support/test';
import { matrixTest, noRawKeys, settled, shoot, startedUp, withShell } from '../support/e2e';
import type { FakeBridgeConfig } from '../support/fakeBridge';
import { callsNamed, emit, SETTLED_AFTER_MS } from '../support/pageData';

// A Firefox install of the browser extension asks to use the program: the
// page shows a notice naming the browser with Allow and Deny, and Settings →
// Extensions lists the answers, which the user may change.

const ORIGIN = 'moz-extension://5e0c2a9d-7f41-4b6e-9a3c-1d2e3f405162';
const OTHER = 'moz-extension://00000000-0000-4000-8000-000000000000';
const waiting = { origin: ORIGIN, browser: 'Firefox 153', state: 'waiting', asked_at: '2026-12-16T09:30:00Z' };
const notice = (page: Page) => page.locator('[data-sonner-toast]');

async function openPage(page: Page, config: FakeBridgeConfig) {
  await withShell(page, config);
  await page.goto('/');
  await expect(page.locator('[data-header-bar]')).toBeVisible();
  await startedUp(page);
}

const openExtensionsTab = async (page: Page) => {
  await page.keyboard.press('Control+,');
  await page.locator('button[data-tab="extensions"]').click();
};

test('an install still waiting at start gets its notice; Allow stores the answer, and the list can revoke it', async ({ page }) => {
  await openPage(page, {
    answers: {
      get_extension_origins: {
        sequence: [{ value: [waiting] }, { value: [waiting] }, { value: [{ ...waiting, state: 'allowed' }] }],
      },
    },
  });
  await expect(notice(page)).toHaveCount(1);
  await expect(notice(page)).toContainText('Firefox 153: an extension asks to use Velmora Downloader');
  // What tells this install from another: its UUID in short, and when it first asked.
  await expect(notice(page)).toContainText('Install \u20665e0c2a9d…\u2069, first asked');
  await notice(page).getByRole('button', { name: 'Allow' }).click();
  await expect(notice(page)).toHaveCount(0);
  expect((await callsNamed(page, 'set_extension_origin')).map((c) => c.args)).toEqual([{ origin: ORIGIN, allowed: true }]);

  await openExtensionsTab(page);
  const row = page.locator(`[data-extension-origin="${ORIGIN}"]`);
  await expect(row).toHaveAttribute('data-state', 'allowed');
  await row.getByRole('button', { name: 'Revoke' }).click();
  await expect.poll(async () => (await callsNamed(page, 'set_extension_origin')).map((c) => c.args)).toEqual([
    { origin: ORIGIN, allowed: true },
    { origin: ORIGIN, allowed: false },
  ]);
});

test('an install that knocks while the page runs gets one notice however often it is raised; Deny answers no', async ({ page }) => {
  await openPage(page, {});
  await expect.poll(async () => (await callsNamed(page, 'get_extension_origins')).length).toBeGreaterThan(0);
  await emit(page, 'extension-approval-requested', { origin: ORIGIN, browser: 'Firefox 153' });
  await emit(page, 'extension-approval-requested', { origin: ORIGIN, browser: 'Firefox 153' });
  await expect(notice(page)).toHaveCount(1);
  await notice(page).getByRole('button', { name: 'Deny' }).click();
  await expect.poll(async () => (await callsNamed(page, 'set_extension_origin')).map((c) => c.args)).toEqual([
    { origin: ORIGIN, allowed: false },
  ]);
});

matrixTest(
  'the answered installs in Extensions, in every language and theme',
  async ({ page }) => {
    await page.goto('/');
    await startedUp(page);
    await openExtensionsTab(page);
    const list = page.locator('[data-extension-origins]');
    await list.scrollIntoViewIfNeeded();
    await expect(list.locator('li')).toHaveCount(2);
    await noRawKeys(page);
    await shoot(page, 'extension-origins-list', { fullPage: false });
  },
  {
    answers: {
      get_extension_origins: {
        value: [
          { origin: ORIGIN, browser: 'Firefox 153', state: 'allowed', asked_at: '2026-12-16T09:30:00Z' },
          { origin: OTHER, browser: 'Firefox 140', state: 'denied', asked_at: '2026-11-02T18:00:00Z' },
        ],
      },
    },
  },
);

// A second install of the same browser asks while ours is allowed: the
// notice and the list warn, and say what tells the two apart. In the
// smallest window the notice once stood its text in a column beside its
// buttons, thirteen lines of 170 px, over the Extensions tab's own Allow and
// Deny; its buttons now stand under its text, and the tab, whose rows ask
// the same, takes it down.
matrixTest(
  'the notice of a second install of the browser, over the settings, and the list, in every language and theme',
  async ({ page }) => {
    await page.setViewportSize({ width: 900, height: 600 });
    await page.goto('/');
    await startedUp(page);
    await expect(notice(page)).toHaveCount(1);
    await expect(notice(page).locator('[data-description]')).toContainText('9b1d7c44');
    await noRawKeys(page);
    await settled(page);
    const text = await notice(page).locator('[data-content]').boundingBox();
    const allow = await notice(page).getByRole('button', { name: /Allow|Autoriser|السماح/ }).boundingBox();
    expect(allow!.y).toBeGreaterThanOrEqual(text!.y + text!.height);
    await shoot(page, 'extension-approval-notice', { fullPage: false });
    // No toast stands over a dialog: the settings' own list asks instead.
    await page.keyboard.press('Control+,');
    await expect(page.getByTestId('settings-dialog')).toBeVisible();
    await expect(notice(page)).toBeHidden();
    await page.locator('button[data-tab="extensions"]').click();
    await expect(notice(page)).toHaveCount(0);
    const list = page.locator('[data-extension-origins]');
    await list.scrollIntoViewIfNeeded();
    await expect(list.locator('[data-install-sibling]')).toHaveCount(2);
    await shoot(page, 'extension-origins-two-installs', { fullPage: false });
  },
  {
    answers: {
      get_extension_origins: {
        value: [
          { origin: 'moz-extension://9b1d7c44-2a6e-4f0b-8c3d-5e6f70819203', browser: 'Firefox 153', state: 'waiting', asked_at: '2026-12-16T09:45:00Z' },
          { origin: ORIGIN, browser: 'Firefox 153', state: 'allowed', asked_at: '2026-12-16T09:30:00Z' },
        ],
      },
    },
  },
);

// Another install's notice arrives half a second before the person's click
// on ours: it never stands in front of ours, so the click allows ours; the
// other shows in its place once ours is answered, and its Allow takes no
// click for its first second (the second click of a double click) and one
// after that.
test("a notice arriving 0.5 s before a click on another's Allow neither covers it nor takes the click", async ({ page }) => {
  const start = Date.now();
  await page.clock.install({ time: start });
  await openPage(page, {
    answers: { get_extension_origins: { fn: '() => window.__listed ?? []' } },
  });
  await page.clock.pauseAt(start + 60_000);
  await page.evaluate((listed) => ((window as unknown as { __listed: unknown }).__listed = listed), [waiting]);
  await emit(page, 'extension-approval-requested', { origin: ORIGIN, browser: 'Firefox 153' });
  const shown = () => page.locator('[data-sonner-toast]:not([data-removed="true"])');
  // The toasts draw on the page's timers.
  await expect.poll(async () => (await page.clock.runFor(10), shown().count())).toBe(1);
  await expect(shown()).toContainText('5e0c2a9d');
  const allow = shown().getByRole('button', { name: 'Allow' });
  // Shown a moment ago: not yet clickable, and it says so.
  await expect(allow).toHaveAttribute('data-settling', '');
  await page.clock.runFor(SETTLED_AFTER_MS);
  await expect(allow).not.toHaveAttribute('data-settling');
  await settled(page);
  const aimed = (await allow.boundingBox())!;
  const other = { origin: OTHER, browser: 'Firefox 140', state: 'waiting', asked_at: '2026-12-16T09:40:00Z' };
  await page.evaluate((listed) => ((window as unknown as { __listed: unknown }).__listed = listed), [waiting, other]);
  await emit(page, 'extension-approval-requested', { origin: OTHER, browser: 'Firefox 140' });
  await page.clock.runFor(500);
  await expect(shown()).toHaveCount(1);
  expect(await allow.boundingBox()).toEqual(aimed);
  await page.evaluate((listed) => ((window as unknown as { __listed: unknown }).__listed = listed), [{ ...waiting, state: 'allowed' }, other]);
  await page.mouse.click(aimed.x + aimed.width / 2, aimed.y + aimed.height / 2);
  await expect.poll(async () => (await callsNamed(page, 'set_extension_origin')).map((c) => c.args)).toEqual([{ origin: ORIGIN, allowed: true }]);

  // The other install's notice takes the place, its Allow settling first.
  const theOther = shown().filter({ hasText: '00000000' });
  await expect.poll(async () => (await page.clock.runFor(10), theOther.count())).toBe(1);
  const next = theOther.getByRole('button', { name: 'Allow' });
  await expect(next).toHaveAttribute('data-settling', '');
  await settled(page);
  await shoot(page, 'extension-approval-next-settling', { fullPage: false });
  const box = (await next.boundingBox())!;
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  await page.clock.runFor(200);
  expect(await callsNamed(page, 'set_extension_origin')).toHaveLength(1);
  await page.clock.runFor(SETTLED_AFTER_MS);
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  await expect.poll(async () => (await callsNamed(page, 'set_extension_origin')).map((c) => c.args)).toEqual([
    { origin: ORIGIN, allowed: true },
    { origin: OTHER, allowed: true },
  ]);
});

// An install leaves the list (set aside for a newcomer) while the pointer
// rests on the Allow of the row below it: the rows keep their height and
// places, and the row that a newcomer pushes under the pointer takes no
// click for a second. After Revoke, the Allow that appears under the pointer
// does not take the second click of a double click.
test('a row leaving above the pointer in Settings → Extensions moves nothing under it; Allow after Revoke takes no double click', async ({ page }) => {
  const start = Date.now();
  await page.clock.install({ time: start });
  const stranger = { origin: 'moz-extension://9b1d7c44-2a6e-4f0b-8c3d-5e6f70819203', browser: 'Firefox 153', state: 'waiting', asked_at: '2026-12-16T09:00:00Z' };
  const ours = { ...waiting, asked_at: '2026-12-16T09:30:00Z' };
  await openPage(page, {
    answers: { get_extension_origins: { fn: `() => window.__listed ?? ${JSON.stringify([stranger, ours])}` } },
  });
  await page.clock.pauseAt(start + 60_000);
  await page.keyboard.press('Control+,');
  await page.locator('button[data-tab="extensions"]').click();
  const row = (origin: string) => page.locator(`[data-extension-origin="${origin}"]`);
  await expect(row(ORIGIN)).toHaveAttribute('data-state', 'waiting');
  await row(ORIGIN).scrollIntoViewIfNeeded();
  await page.clock.runFor(SETTLED_AFTER_MS);
  await settled(page);
  const ourAllow = row(ORIGIN).getByRole('button', { name: 'Allow' });
  const aimed = (await ourAllow.boundingBox())!;
  const strangerHeight = (await row(stranger.origin).boundingBox())!.height;
  await page.mouse.move(aimed.x + aimed.width / 2, aimed.y + aimed.height / 2);

  // The stranger is set aside; a newcomer asks. Each asking reads the list.
  const newcomer = { origin: OTHER, browser: 'Firefox 153', state: 'waiting', asked_at: '2026-12-16T09:10:00Z' };
  await page.evaluate((listed) => ((window as unknown as { __listed: unknown }).__listed = listed), [newcomer, ours]);
  await emit(page, 'extension-approval-requested', { origin: OTHER, browser: 'Firefox 153' });
  await expect(row(stranger.origin)).toHaveAttribute('data-state', 'gone');
  expect((await row(stranger.origin).boundingBox())!.height).toBe(strangerHeight);
  expect(await ourAllow.boundingBox()).toEqual(aimed);
  await expect(row(stranger.origin).getByRole('button')).toHaveCount(0);
  await settled(page);
  await shoot(page, 'extension-origins-row-left', { fullPage: false });
  await page.mouse.click(aimed.x + aimed.width / 2, aimed.y + aimed.height / 2);
  await expect.poll(async () => (await callsNamed(page, 'set_extension_origin')).map((c) => c.args)).toEqual([{ origin: ORIGIN, allowed: true }]);

  // Left alone, the rows follow the program's order: the one that moved under the pointer waits its second.
  await page.evaluate((listed) => ((window as unknown as { __listed: unknown }).__listed = listed), [newcomer, { ...ours, state: 'allowed' }]);
  await page.mouse.move(5, 5);
  await page.clock.runFor(SETTLED_AFTER_MS);
  await page.evaluate(() => window.__velmoraFake.emit('extension-approval-requested', { origin: 'moz-extension://00000000-0000-4000-8000-000000000000', browser: 'Firefox 153' }));
  const revoke = row(ORIGIN).getByRole('button', { name: 'Revoke' });
  await expect(revoke).toBeVisible();
  await page.clock.runFor(SETTLED_AFTER_MS);
  await settled(page);
  const revokeBox = (await revoke.boundingBox())!;
  await page.evaluate((listed) => ((window as unknown as { __listed: unknown }).__listed = listed), [newcomer, { ...ours, state: 'denied' }]);
  await page.mouse.dblclick(revokeBox.x + revokeBox.width / 2, revokeBox.y + revokeBox.height / 2);
  await expect(row(ORIGIN)).toHaveAttribute('data-state', 'denied');
  await expect(row(ORIGIN).getByRole('button', { name: 'Allow' })).toHaveAttribute('data-settling', '');
  await page.clock.runFor(200);
  expect((await callsNamed(page, 'set_extension_origin')).map((c) => c.args)).toEqual([
    { origin: ORIGIN, allowed: true },
    { origin: ORIGIN, allowed: false },
  ]);
});
