import { expect, test, type Page } from '../support/test';
import { galleryUrl, noClippedLabels, noRawKeys, openInMatrix, MATRIX, seedStorage, shoot, withShell } from '../support/e2e';
import type { FakeBridgeConfig } from '../support/fakeBridge';
import { NIL, WORK_QUEUE, busyProfile, callsNamed, downloadRecord, downloadsEntry, queueRecord, queuesEntry, scheduleAnswer } from './sidebarFixtures';

// The drag layer and the sidebar beside plain stand-in rows (the gallery's harness view).
const harness = `${''}?view=sidebar`;
const MUSIC = '00000000-0000-0000-0000-000000000001';
const VIDEOS = '00000000-0000-0000-0000-000000000002';
const ids = ['a', 'b', 'c', 'd', 'e'];

function profile(selected: string[]) {
  return {
    'velmora-queues': queuesEntry([queueRecord(WORK_QUEUE, 'Work')]),
    'velmora-downloads': downloadsEntry(
      ids.map((id) => downloadRecord(id, { category_id: VIDEOS })),
      selected,
    ),
  };
}

async function openHarness(page: Page, selected: string[], config: FakeBridgeConfig = {}) {
  await withShell(page, config);
  await seedStorage(page, profile(selected));
  await page.goto(galleryUrl() + harness);
  await expect(page.locator('[data-row="a"]')).toBeVisible();
}

/** Presses on a row and moves by steps; answers the function that releases over a point. */
async function dragFrom(page: Page, rowId: string, by: { x: number; y: number }) {
  const box = (await page.locator(`[data-row="${rowId}"]`).boundingBox())!;
  const start = { x: box.x + 20, y: box.y + box.height / 2 };
  await page.mouse.move(start.x, start.y);
  await page.mouse.down();
  await page.mouse.move(start.x + by.x, start.y + by.y, { steps: 8 });
  return async (target?: { x: number; y: number }) => {
    if (target) await page.mouse.move(target.x, target.y, { steps: 12 });
    await page.mouse.up();
  };
}

async function centre(page: Page, selector: string) {
  const box = (await page.locator(selector).boundingBox())!;
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

const toast = (page: Page, text: string) => page.locator('[data-sonner-toast]').filter({ hasText: text });
const updates = async (page: Page) => (await callsNamed(page, 'update_download')).map((c) => c.args);

test('the column is 224 px wide and 64 px after the toggle; the narrow form keeps only glyphs, and right-click opens a queue menu', async ({ page }) => {
  await openHarness(page, []);
  const column = page.locator('aside[data-sidebar]');
  await expect(column).toHaveCSS('width', '224px');
  await page.locator('[data-toggle-sidebar]').click();
  await expect(column).toHaveCSS('width', '64px');
  await expect(column.getByText('Queues')).toHaveCount(0);
  await expect(column.getByText('Categories')).toHaveCount(0);
  await expect(column.getByText('Add queue')).toHaveCount(0);
  await expect(column.locator('[data-section="network"]')).not.toContainText('Network');
  await expect(column.locator(`[data-queue-row="${WORK_QUEUE}"] button`)).toHaveCount(0);
  await column.locator(`[data-queue-row="${WORK_QUEUE}"] svg`).first().click({ button: 'right' });
  await expect(page.getByRole('menuitem', { name: 'Delete queue' })).toBeVisible();
});

test('four selected rows dragged onto a queue: the pill says 4 Items, one toast, one update per row', async ({ page }) => {
  await openHarness(page, ['a', 'b', 'c', 'd']);
  const release = await dragFrom(page, 'b', { x: 0, y: 40 });
  const pill = page.locator('[data-drag-pill]');
  await expect(pill).toHaveText(/4\s*Items/);
  await expect(page.locator('[data-drop-overlay]')).toHaveAttribute('data-drop-overlay', 'hidden');
  const target = page.locator(`[data-drop-target="queue-${WORK_QUEUE}"]`);
  await expect(target).not.toHaveAttribute('data-over');
  await page.mouse.move((await centre(page, `[data-drop-target="queue-${WORK_QUEUE}"]`)).x, (await centre(page, `[data-drop-target="queue-${WORK_QUEUE}"]`)).y, { steps: 12 });
  await expect(target).toHaveAttribute('data-over', '');
  await expect(page.locator(`[data-drop-target="queue-${NIL}"]`)).not.toHaveAttribute('data-over');
  await release();
  await expect(target).not.toHaveAttribute('data-over');
  await expect(toast(page, 'Moved 4 download(s) to queue')).toBeVisible();
  await expect.poll(() => updates(page)).toEqual(['a', 'b', 'c', 'd'].map((id) => ({ id, updates: { queue_id: WORK_QUEUE } })));
});

test('an unselected row dragged while others are selected moves alone', async ({ page }) => {
  await openHarness(page, ['a', 'b']);
  const release = await dragFrom(page, 'e', { x: 0, y: -40 });
  await expect(page.locator('[data-drag-pill]')).toHaveText(/1\s*e\.zip/);
  await release(await centre(page, `[data-drop-target="queue-${WORK_QUEUE}"]`));
  await expect(toast(page, 'Moved 1 download(s) to queue')).toBeVisible();
  await expect.poll(() => updates(page)).toEqual([{ id: 'e', updates: { queue_id: WORK_QUEUE } }]);
});

test('a 10 px movement is a click, not a drag', async ({ page }) => {
  await openHarness(page, []);
  const release = await dragFrom(page, 'c', { x: 10, y: 0 });
  await expect(page.locator('[data-drag-pill]')).toHaveCount(0);
  await release();
  await expect(page.locator('[data-row="c"]')).toHaveAttribute('aria-selected', 'true');
  expect(await updates(page)).toEqual([]);
});

test('three rows dropped on a category, one refused: it gets its old category back, then the toasts', async ({ page }) => {
  await openHarness(page, ['a', 'b', 'c'], {
    answers: { update_download: { fn: "(a) => { if (a.id === 'b') throw 'Database error: locked'; return null; }" } },
  });
  const release = await dragFrom(page, 'a', { x: 0, y: 40 });
  await release(await centre(page, `[data-drop-target="category-${MUSIC}"]`));
  await expect(toast(page, 'Could not move the item to the category')).toBeVisible();
  await expect(toast(page, 'Moved 2 download(s) to the \u2068Music\u2069 category')).toBeVisible();
  await expect(page.locator('[data-row="b"]')).toContainText('00000000 · 00000000');
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('velmora-downloads') ?? 'null'));
  const category = Object.fromEntries(stored.state.downloads.map(([id, d]: [string, { category_id: string }]) => [id, d.category_id]));
  expect(category).toMatchObject({ a: MUSIC, b: VIDEOS, c: MUSIC });
});

test('during a row drag, native drag events never show the overlay', async ({ page }) => {
  await openHarness(page, []);
  const release = await dragFrom(page, 'a', { x: 0, y: 40 });
  await expect(page.locator('[data-drag-pill]')).toBeVisible();
  await page.evaluate(() => {
    const transfer = new DataTransfer();
    transfer.setData('text/uri-list', 'https://files.example/x.zip');
    for (const type of ['dragenter', 'dragover'])
      window.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
  });
  await expect(page.locator('[data-drop-overlay]')).toHaveAttribute('data-drop-overlay', 'hidden');
  await release();
});

for (const combo of MATRIX) {
  test(`screenshots in ${combo.lang}, ${combo.theme}: the narrow sidebar and the drag pill`, async ({ browser }) => {
    const page = await openInMatrix(browser, combo, scheduleAnswer);
    try {
      await seedStorage(page, { ...busyProfile(), 'velmora-downloads': downloadsEntry([downloadRecord('a', { status: 'downloading', speed: 4096 }), downloadRecord('b'), downloadRecord('c')], ['a', 'b', 'c']) });
      await page.goto(galleryUrl() + harness);
      await page.locator('[data-toggle-sidebar]').click();
      await expect(page.locator('aside[data-sidebar]')).toHaveCSS('width', '64px');
      await noRawKeys(page);
      await shoot(page, 'sidebar-narrow', { fullPage: false });
      await page.locator('[data-toggle-sidebar]').click();
      await expect(page.locator('aside[data-sidebar]')).toHaveCSS('width', '224px');
      const release = await dragFrom(page, 'b', { x: 0, y: 40 });
      await page.mouse.move(120, 230, { steps: 10 });
      await expect(page.locator('[data-drag-pill]')).toBeVisible();
      await noRawKeys(page);
      await noClippedLabels(page);
      await shoot(page, 'drag-pill', { fullPage: false });
      await release();
    } finally {
      await page.context().close();
    }
  });
}

