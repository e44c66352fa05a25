import { expect, test, type Page } from '../support/test';
import type { FakeBridgeConfig } from '../support/fakeBridge';
import {
  SENTINEL_TOAST,
  addDownloads,
  callNames,
  downloadRecord,
  expectToasts,
  holdTime,
  openProbedPage,
  pageState,
  putOnSystemClipboard,
  raiseSentinelToast,
  toastTexts,
  type PageState,
} from '../support/probe';

const QUEUE = '11111111-2222-4333-8444-555555555555';
const RECORDS = [
  downloadRecord('alpha', { filename: 'alpha.zip', queue_id: QUEUE, status: 'completed' }),
  downloadRecord('beta', { filename: 'beta.iso', queue_id: QUEUE, status: 'downloading' }),
  downloadRecord('alpine', { filename: 'alpine.tar' }),
];
const THREE_LINKS = ['https://a.example/1', 'https://a.example/2', 'https://a.example/3'];

interface Given {
  /** Selected download ids before the key. */
  selection?: string[];
  /** The sidebar's queue and a search text narrow the shown list to "alpha". */
  narrowed?: boolean;
  devMode?: boolean;
  clipboard?: string;
  clipboardFails?: boolean;
  devtoolsFail?: boolean;
}

interface Row {
  keys: string;
  given?: Given;
  /** What the key changes when neither a field has the focus nor a dialog is open. */
  changes?: Partial<PageState>;
  /** Whether a shortcut matched and so cancelled the key's default action. */
  matched: boolean;
  toasts?: string[];
  /** Bridge calls the key makes. */
  calls?: string[];
  /** A console error the key logs. */
  logged?: string;
}

const SELECTED = ['alpine', 'beta'];

const ROWS: Row[] = [
  { keys: 'Control+N', changes: { newDownload: true }, matched: true },
  { keys: 'Meta+N', changes: { newDownload: true }, matched: true },
  { keys: 'Control+Shift+I', changes: { batchImport: true }, matched: true },
  { keys: 'Control+Comma', changes: { settings: true }, matched: true },
  { keys: 'Control+J', changes: { queueManager: true }, matched: true },
  { keys: 'Control+A', changes: { selected: ['alpha', 'alpine', 'beta'] }, matched: true },
  { keys: 'Control+A', given: { narrowed: true }, changes: { selected: ['alpha'] }, matched: true },
  { keys: 'Escape', given: { selection: SELECTED }, changes: { selected: [] }, matched: true },
  { keys: 'Escape', matched: true },
  { keys: 'Delete', given: { selection: SELECTED }, changes: { bulkDelete: true }, matched: true },
  { keys: 'Delete', matched: true },
  { keys: 'Backspace', given: { selection: SELECTED }, changes: { bulkDelete: true }, matched: true },
  { keys: 'Backspace', matched: true },
  {
    keys: 'Control+V',
    given: { clipboard: `${THREE_LINKS.join(' and ')} ${THREE_LINKS[0]}` },
    changes: { batchImport: true, received: THREE_LINKS },
    matched: true,
    calls: ['clipboard:read_text'],
  },
  {
    keys: 'Control+V',
    given: { clipboard: 'see https://a.example/one.' },
    changes: { newDownload: true, received: ['https://a.example/one.'] },
    matched: true,
    calls: ['clipboard:read_text'],
  },
  { keys: 'Control+V', given: { clipboard: 'no links here' }, matched: true, calls: ['clipboard:read_text'] },
  {
    keys: 'Control+V',
    given: { clipboard: THREE_LINKS[0], clipboardFails: true },
    matched: true,
    calls: ['clipboard:read_text'],
    logged: '[Clipboard] Failed to read the clipboard: clipboard is locked',
  },
  { keys: 'Control+Shift+N', matched: false },
  { keys: 'Shift+Delete', given: { selection: SELECTED }, matched: false },
  { keys: 'Control+Alt+D', matched: false },
  {
    keys: 'Control+Alt+D',
    given: { devMode: true },
    matched: true,
    calls: ['webview:toggle_devtools'],
    toasts: ['DevTools shown or hidden'],
  },
  {
    keys: 'Control+Alt+D',
    given: { devMode: true, devtoolsFail: true },
    matched: true,
    calls: ['webview:toggle_devtools'],
    toasts: ['Could not show or hide DevTools'],
    logged: '[Shortcuts] Failed to toggle DevTools: no inspector',
  },
];

type Where = 'neither' | 'input' | 'dialog';

function shellFor(given: Given): FakeBridgeConfig {
  const answers: FakeBridgeConfig['answers'] = {};
  if (given.clipboardFails) answers['clipboard:read_text'] = { error: 'clipboard is locked' };
  if (given.devtoolsFail) answers['webview:toggle_devtools'] = { error: 'no inspector' };
  return { answers, clipboard: given.clipboard ?? '', settings: { dev_mode: !!given.devMode } };
}

async function arrange(page: Page, given: Given, where: Where): Promise<void> {
  await page.clock.install();
  await openProbedPage(page, shellFor(given));
  // A key that no shortcut takes may still paste from the browser's own clipboard.
  await putOnSystemClipboard(page, { 'text/plain': '' });
  await addDownloads(page, RECORDS);
  await page.evaluate(
    ({ selection, narrowed, queue }) => {
      const probe = window.__velmoraProbe;
      if (narrowed) {
        probe.queues.getState().setSelectedQueue(queue);
        probe.downloads.getState().setSearchQuery('al');
      }
      probe.downloads.getState().setSelected(selection);
      // Seen after the page's own listener: did a shortcut cancel the key?
      window.addEventListener('keydown', (event) => {
        (window as unknown as { __prevented: boolean }).__prevented = event.defaultPrevented;
      });
    },
    { selection: given.selection ?? [], narrowed: !!given.narrowed, queue: QUEUE },
  );
  if (where === 'input') {
    await page.evaluate(() => {
      const input = document.createElement('input');
      input.setAttribute('data-testid', 'field');
      input.value = 'typed';
      document.body.append(input);
    });
    await page.getByTestId('field').focus();
  } else if (where === 'dialog') {
    await page.evaluate(() =>
      window.__velmoraProbe.ui.getState().openConfirmDialog({ title: 'Sure?', description: 'Really.', onConfirm: () => undefined }),
    );
    await expect(page.getByRole('alertdialog')).toBeVisible();
  }
  await holdTime(page);
  // The key goes where the focus is: into the field, or into the dialog once
  // it has taken the focus. The page's key listener is already live: it is put
  // on in the same start-up pass as the hand-over listener the opening waited for.
  if (where === 'input') await expect(page.getByTestId('field')).toBeFocused();
  else if (where === 'dialog') await expect(page.locator('[role="alertdialog"]:focus-within')).toHaveCount(1);
}

for (const where of ['neither', 'input', 'dialog'] as const) {
  test.describe(`shortcuts with ${where === 'neither' ? 'no field focused and no dialog' : where === 'input' ? 'a text field focused' : 'a dialog open'}`, () => {
    for (const row of ROWS) {
      const given = row.given ?? {};
      const label = [row.keys, ...Object.entries(given).map(([k, v]) => `${k}=${JSON.stringify(v)}`)].join(' ');
      test(label, async ({ page }) => {
        const logged: string[] = [];
        page.on('console', (message) => {
          if (message.type() === 'error') logged.push(message.text());
        });
        await arrange(page, given, where);
        const before = await pageState(page);
        const callsBefore = await callNames(page);

        await page.keyboard.press(row.keys);
        await raiseSentinelToast(page);

        const acts = where === 'neither';
        // Toasts wait while a dialog is open (the one the key opened, or the
        // one already there): then none may stand on screen at all.
        if (await page.locator('[role="dialog"], [role="alertdialog"]').count()) {
          await page.clock.runFor(2000);
          expect(await toastTexts(page)).toEqual([]);
        } else {
          await expectToasts(page, [SENTINEL_TOAST, ...(acts ? (row.toasts ?? []) : [])], true);
        }
        expect(await pageState(page)).toEqual(acts ? { ...before, ...row.changes } : before);
        const newCalls = (await callNames(page)).slice(callsBefore.length);
        for (const name of ['clipboard:read_text', 'webview:toggle_devtools']) {
          if (acts && row.calls?.includes(name)) expect(newCalls).toContain(name);
          else expect(newCalls).not.toContain(name);
        }
        if (acts && row.logged) expect(logged).toContain(row.logged);
        if (where !== 'dialog') {
          const prevented = await page.evaluate(() => (window as unknown as { __prevented: boolean }).__prevented);
          expect(prevented).toBe(acts && row.matched);
        }
      });
    }
  });
}
