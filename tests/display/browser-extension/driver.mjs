// Drives one real browser with the program's extension loaded, for the
// display checks: Debian's chromium through Playwright (Chrome DevTools
// Protocol), Debian's firefox-esr through puppeteer (WebDriver BiDi).
// One JSON command per line on stdin, one JSON answer per line on stdout:
//   {"op": "...", ...}  ->  {"ok": true, "value": ...} | {"ok": false, "error": "..."}
// The checks wait on conditions themselves; every op here answers at once
// or after a wait bounded by VELMORA_TEST_SLOWDOWN.

import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';

const slowdown = Number(process.env.VELMORA_TEST_SLOWDOWN) || 1;
const limit = (ms) => ms * slowdown;
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// `promise`'s answer, or undefined once `ms` have passed (or when it fails).
const within = (promise, ms) => Promise.race([promise.catch(() => undefined), pause(ms).then(() => undefined)]);

// Polls `check` until it answers something truthy. One poll that never
// ends (an evaluation in a page whose document is not there yet) counts as
// no answer, so the limit still holds.
async function until(what, check, ms = limit(30_000)) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await within(check(), limit(5_000));
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await pause(50);
  }
}

// What both browsers answer through the same ops.
class Session {
  // Clicks as a user would; the test page's links sit in the viewport.
  async click(selector) {
    await this.page.click(selector);
    return true;
  }
  async goto(url) {
    await this.page.goto(url, { waitUntil: 'load' });
    return true;
  }
  pageEval(expression) {
    return this.page.evaluate(expression);
  }
  popupEval(expression) {
    if (!this.popup) throw new Error('no popup open');
    return this.popup.evaluate(expression);
  }
  async popupClick(selector) {
    if (!this.popup) throw new Error('no popup open');
    await this.popup.click(selector);
    return true;
  }
  async screenshot(target, file) {
    const page = target === 'popup' ? this.popup : this.page;
    fs.mkdirSync(path.dirname(file), { recursive: true });
    await page.screenshot({ path: file, fullPage: true });
    return file;
  }
}

const chromiumFlags = [
  '--headless=new',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  // No keyring on the test's private session bus.
  '--password-store=basic',
];

class ChromiumSession extends Session {
  async launch({ extension, downloads, profile, locale }) {
    const { chromium } = await import('playwright-core');
    this.chromium = chromium;
    this.profile = profile;
    this.downloadsPath = downloads;
    this.context = await chromium.launchPersistentContext(profile, {
      executablePath: '/usr/bin/chromium',
      headless: true,
      // The browser's own language (its UI, the extension's messages and
      // direction) comes from the environment, as a user's does.
      ...(locale ? { env: { ...process.env, LANGUAGE: locale, LANG: `${locale}.UTF-8` } } : {}),
      // The browser saves downloads itself, under their own names, as it
      // does for a user; Playwright would otherwise take them over.
      acceptDownloads: false,
      viewport: { width: 900, height: 700 },
      // A second DevTools client sees the toolbar popup, which Playwright's
      // own connection leaves out of the context's pages.
      args: [
        ...chromiumFlags,
        '--remote-debugging-port=0',
        `--disable-extensions-except=${extension}`,
        `--load-extension=${extension}`,
      ],
    });
    this.closed = new WeakSet();
    const watch = (w) => w.on('close', () => this.closed.add(w));
    this.context.serviceWorkers().forEach(watch);
    this.context.on('serviceworker', watch);
    const cdp = await this.context.browser().newBrowserCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    const worker = await this.worker();
    this.id = new URL(worker.url()).host;
    this.page = this.context.pages()[0] ?? (await this.context.newPage());
    this.warnings = await this.loadWarnings();
    await this.page.bringToFront();
    return { id: this.id, warnings: this.warnings };
  }

  // The extension's live service worker: the newest one, as the browser
  // starts a new one after a reload or after stopping an idle one.
  async worker() {
    const live = () =>
      this.context
        .serviceWorkers()
        .filter((w) => !this.id || new URL(w.url()).host === this.id)
        .filter((w) => !this.closed.has(w))
        .at(-1);
    return until('the extension service worker', async () => live());
  }

  // chrome://extensions lists a manifest's warnings only when it parsed the
  // manifest with error collection on: developer mode on, then a reload.
  async loadWarnings() {
    const page = await this.context.newPage();
    await page.goto('chrome://extensions');
    const before = await this.worker();
    const info = await page.evaluate(async (id) => {
      const dev = chrome.developerPrivate;
      await dev.updateProfileConfiguration({ inDeveloperMode: true });
      await dev.updateExtensionConfiguration({ extensionId: id, errorCollection: true });
      await dev.reload(id, { failQuietly: false, populateErrorForUnpacked: true });
      const e = await dev.getExtensionInfo(id);
      return { state: e.state, installWarnings: e.installWarnings, manifestErrors: e.manifestErrors.map((m) => m.message) };
    }, this.id);
    // The popup reads the window's active tab: the test page must be it.
    await page.close();
    // The reload starts a new worker; later evaluations go to that one.
    await until('the reloaded service worker', async () => (await this.worker()) !== before);
    return info;
  }

  async extensionErrors() {
    const page = await this.context.newPage();
    await page.goto('chrome://extensions');
    const errors = await page.evaluate(async (id) => {
      const e = await chrome.developerPrivate.getExtensionInfo(id);
      return {
        installWarnings: e.installWarnings,
        manifestErrors: e.manifestErrors.map((m) => m.message),
        runtimeErrors: e.runtimeErrors.map((m) => `${m.severity} ${m.message}`),
      };
    }, this.id);
    await page.close();
    return errors;
  }

  async extEval(expression) {
    return (await this.worker()).evaluate(expression);
  }

  // The popup as a background tab of the test page's window: it then reads
  // the test page as the window's active tab, as the toolbar popup does.
  async openPopup() {
    const opened = this.context.waitForEvent('page', { timeout: limit(15_000) });
    await this.extEval(`chrome.tabs.create({ url: chrome.runtime.getURL('popup.html'), active: false }).then(() => true)`);
    this.popup = await opened;
    await this.popup.setViewportSize({ width: 360, height: 600 });
    await this.popup.waitForLoadState('load');
    return true;
  }

  async close() {
    await this.context.close();
  }
}

class FirefoxSession extends Session {
  async launch({ extension, downloads, profile, locale }) {
    const { default: puppeteer } = await import('puppeteer-core');
    const manifest = JSON.parse(fs.readFileSync(path.join(extension, 'manifest.json'), 'utf8'));
    const gecko = manifest.browser_specific_settings.gecko.id;
    // A fixed internal address, so that the extension's pages can be opened.
    const uuid = '5e0c2a9d-7f41-4b6e-9a3c-1d2e3f405162';
    this.base = `moz-extension://${uuid}`;
    this.browser = await puppeteer.launch({
      browser: 'firefox',
      protocol: 'webDriverBiDi',
      executablePath: '/usr/bin/firefox-esr',
      headless: true,
      userDataDir: profile,
      // Firefox 153 lets WebDriver open moz-extension: pages only with this.
      args: ['--remote-allow-system-access'],
      defaultViewport: { width: 900, height: 700 },
      extraPrefsFirefox: {
        'extensions.webextensions.uuids': JSON.stringify({ [gecko]: uuid }),
        'browser.download.dir': downloads,
        'browser.download.folderList': 2,
        'browser.download.useDownloadDir': true,
        'browser.download.always_ask_before_handling_new_types': false,
        'browser.download.alwaysOpenPanel': false,
        // The toolbar popup opened by a check, as a click on the button would.
        'extensions.openPopupWithoutUserGesture.enabled': true,
        // The add-on installed for the run leaves with the browser; its
        // storage stays for the next start, as an installed add-on's does.
        'extensions.webextensions.keepStorageOnUninstall': true,
        // The browser's language, from its installed language pack.
        ...(locale ? { 'intl.locale.requested': locale } : {}),
      },
    });
    this.id = await this.browser.installExtension(extension);
    [this.page] = await this.browser.pages();
    // The options page is the extension context the checks evaluate in.
    this.extPage = await this.openExtensionPage('options.html');
    await this.page.bringToFront();
    return { id: this.id, uuid, warnings: null };
  }

  // WebDriver never reports the load of an extension page as finished, so
  // the navigation is not awaited: the page's own state is. WebDriver opens
  // the tab itself, so the page it answers is that tab's at once.
  async openExtensionPage(file, { background = false } = {}) {
    const page = await this.browser.newPage({ background });
    const address = `${this.base}/${file}`;
    page.goto(address).catch(() => undefined);
    await this.explained(
      `the page ${file}`,
      until(file, () => page.evaluate((href) => location.href === href && document.readyState === 'complete', address)),
    );
    return page;
  }

  // After a link turned into a download, WebDriver waits for that
  // navigation forever and every later goto with it: the page is sent on by
  // script, and its new document is awaited.
  async goto(url) {
    await this.page.evaluate((u) => {
      window.leaving = true;
      location.href = u;
    }, url);
    await until(url, () =>
      this.page.evaluate((u) => !window.leaving && location.href === u && document.readyState === 'complete', url),
    );
    return true;
  }

  extEval(expression) {
    return this.extPage.evaluate(expression);
  }

  async extensionErrors() {
    return null;
  }

  // The popup's page in a background tab, so that it reads the same active
  // tab as the toolbar popup does. A tab the extension opened would have to
  // be told apart among the pages WebDriver reports, and on a busy machine
  // it was once not found in 30 s in a browser just started.
  async openPopup() {
    this.popup = await this.openExtensionPage('popup.html', { background: true });
    const active = await this.extEval(
      `browser.tabs.query({ active: true, currentWindow: true }).then(([tab]) => tab?.url ?? '')`,
    );
    if (active.endsWith('/popup.html')) throw new Error('the popup tab came to the front: it would read itself');
    await this.popup.setViewport({ width: 360, height: 600 });
    return true;
  }

  // A wait for a page that failed says what the browser had: each page
  // puppeteer lists and what it answers, the browser's tabs as the
  // extension sees them, and WebDriver's tree of browsing contexts.
  async explained(what, waiting) {
    const started = Date.now();
    try {
      return await waiting;
    } catch (error) {
      const pages = await Promise.all(
        (await this.browser.pages()).map(async (p) => {
          const answer = await within(
            p.evaluate(() => location.href + ' ' + document.readyState).then(
              (v) => v,
              (e) => `error: ${e.message}`,
            ),
            limit(2_000),
          );
          return `${p.mainFrame()._id} ${p.url()} -> ${answer ?? 'no answer'}`;
        }),
      );
      const tabs = this.extPage
        ? await within(
            this.extEval(
              `browser.tabs.query({}).then((ts) => ts.map((t) => [t.id, t.url, t.status, t.active ? 'active' : 'background'].join(' ')))`,
            ),
            limit(2_000),
          )
        : ['no extension page yet'];
      const tree = await within(this.browser.connection.send('browsingContext.getTree', {}), limit(2_000));
      const contexts = (tree?.result?.contexts ?? []).map((c) => `${c.context} ${c.url} children=${c.children?.length ?? 0}`);
      throw new Error(
        `${error.message}\n waiting for ${what} ${Date.now() - started} ms` +
          `\n pages: ${pages.join(' | ')}\n tabs: ${(tabs ?? ['no answer']).join(' | ')}` +
          `\n contexts: ${contexts.join(' | ')}`,
      );
    }
  }

  async close() {
    await this.browser.close();
  }
}

// ---- The extension's own views as a user opens them: the toolbar popup
// (the browser's action button), an extension page in a tab, and
// Firefox's context menu clicked with the mouse.

// A picture waits for the switches' transitions to end. A hidden tab's
// timeline stands still in Firefox (the popup's picture is taken in a
// background tab), so a transition begun there would never end: it is
// finished, which leaves it where a shown page comes to rest.
const stillMoving = () => {
  if (document.visibilityState === 'hidden') {
    for (const a of document.getAnimations()) {
      try {
        a.finish();
      } catch {
        // An endless animation cannot be finished; it stays running.
      }
    }
  }
  return document.getAnimations().some((a) => a.playState === 'running');
};
const settle = (page) => until('the page at rest', async () => !(await page.evaluate(stillMoving)));

// Chromium: the toolbar popup through a second DevTools client.
ChromiumSession.prototype.openToolbarPopup = async function () {
  await this.page.bringToFront();
  // In the test page's own window, at a user's width: the popup page an
  // earlier check opened as a tab of this window set its viewport to 360 px,
  // which narrows the window too, and the bubble is cut to fit its window.
  const address = JSON.stringify(this.page.url());
  const opened = await this.extEval(
    `chrome.tabs.query({}).then((tabs) => tabs.find((t) => t.url === ${address})).then(async (tab) => {` +
      ` if (!tab) return false;` +
      ` await chrome.windows.update(tab.windowId, { width: 900, height: 787 });` +
      ` await chrome.action.openPopup({ windowId: tab.windowId });` +
      ` return true; })`,
  );
  if (!opened) throw new Error(`no tab shows ${this.page.url()}`);
  // Connected once the bubble is open: the client lists the pages there are
  // when it connects.
  if (!this.devtools) {
    const port = fs.readFileSync(path.join(this.profile, 'DevToolsActivePort'), 'utf8').split('\n')[0];
    this.devtools = await this.chromium.connectOverCDP(`http://127.0.0.1:${port}`);
    // The second client must not change where downloads go.
    const cdp = await this.context.browser().newBrowserCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: this.downloadsPath });
  }
  // That popup tab has the toolbar's address too: the toolbar's page is the
  // one that is no tab.
  const inNoTab = async (p) => (await p.evaluate(() => chrome.tabs.getCurrent().then((tab) => !tab)).catch(() => false)) && p;
  this.toolbar = await until('the toolbar popup', async () => {
    const pages = this.devtools
      .contexts()
      .flatMap((c) => c.pages())
      .filter((p) => p.url().endsWith('/popup.html') && !p.isClosed());
    return (await Promise.all(pages.map(inNoTab))).find(Boolean);
  });
  await this.toolbar.waitForFunction(() => document.readyState === 'complete' && !!document.querySelector('#downloads > *'));
  return true;
};
ChromiumSession.prototype.toolbarEval = function (expression) {
  if (!this.toolbar) throw new Error('no toolbar popup open');
  return this.toolbar.evaluate(expression);
};
ChromiumSession.prototype.toolbarShot = async function (file) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  await settle(this.toolbar);
  await this.toolbar.screenshot({ path: file });
  return file;
};
ChromiumSession.prototype.closeToolbarPopup = async function () {
  const popup = this.toolbar;
  this.toolbar = undefined;
  if (popup && !popup.isClosed()) await popup.evaluate(() => window.close()).catch(() => undefined);
  return true;
};
ChromiumSession.prototype.openView = async function (file, width, height) {
  this.view = await this.context.newPage();
  await this.view.setViewportSize({ width, height });
  await this.view.goto(`chrome-extension://${this.id}/${file}`);
  await this.view.waitForLoadState('load');
  return true;
};

// Firefox: the popup is a panel WebDriver does not list; the extension's
// own pages reach its window (extension.getViews) and evaluate in it.
const inToolbarPopup = (expression) =>
  `(() => { const popup = browser.extension.getViews({ type: 'popup' })[0]; if (!popup) throw new Error('no toolbar popup open'); with (popup) { return (${expression}); } })()`;
FirefoxSession.prototype.openToolbarPopup = async function () {
  await this.page.bringToFront();
  await this.extEval('browser.action.openPopup().then(() => true)');
  await until('the toolbar popup', () =>
    this.extPage.evaluate(inToolbarPopup("document.readyState === 'complete' && !!document.querySelector('#downloads > *')")),
  );
  return true;
};
FirefoxSession.prototype.toolbarEval = function (expression) {
  return this.extPage.evaluate(inToolbarPopup(expression));
};
// WebDriver cannot capture a panel: the nearest picture is the popup's page
// in a tab of the toolbar popup's own size, reading the same active tab.
FirefoxSession.prototype.toolbarShot = async function (file) {
  const size = await this.toolbarEval('({ width: innerWidth, height: innerHeight })');
  await this.openPopup();
  await this.popup.setViewport(size);
  await until('the popup drawn', () => this.popup.evaluate(() => !!document.querySelector('#downloads > *')));
  await settle(this.popup);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  await this.popup.screenshot({ path: file });
  await this.popup.close();
  this.popup = undefined;
  await this.page.bringToFront();
  return file;
};
FirefoxSession.prototype.closeToolbarPopup = async function () {
  await this.extPage.evaluate(() => browser.extension.getViews({ type: 'popup' }).forEach((w) => w.close()));
  await until('the toolbar popup closed', () =>
    this.extPage.evaluate(() => browser.extension.getViews({ type: 'popup' }).length === 0),
  );
  return true;
};
FirefoxSession.prototype.openView = async function (file, width, height) {
  this.view = await this.openExtensionPage(file);
  await this.view.setViewport({ width, height });
  return true;
};
// A right click on the page's element, then the extension's item of the
// context menu that opened, chosen in the browser's own window (WebDriver
// BiDi's chrome scope, allowed by --remote-allow-system-access).
FirefoxSession.prototype.contextMenuItem = async function (selector, label) {
  const bidi = this.browser.connection;
  const tree = await bidi.send('browsingContext.getTree', { 'moz:scope': 'chrome' });
  const window = tree.result.contexts.find((c) => c.url === 'chrome://browser/content/browser.xhtml');
  if (!window) throw new Error('no browser window in the chrome scope');
  await this.page.click(selector, { button: 'right' });
  const choose = `(() => {
    const menu = document.getElementById('contentAreaContextMenu');
    if (menu.state !== 'open') return false;
    const item = [...menu.querySelectorAll('menuitem')].find((i) => !i.hidden && i.label === ${JSON.stringify(label)});
    if (!item) return false;
    menu.activateItem(item);
    return true;
  })()`;
  await until(`the context menu item ${label}`, async () => {
    const answer = await bidi.send('script.evaluate', { expression: choose, target: { context: window.context }, awaitPromise: false });
    return answer.result?.result?.value === true;
  });
  return true;
};

// The browser's own download list as its page shows it (chrome://downloads,
// about:downloads, which also lists the history's downloads): each entry's
// address and state.
ChromiumSession.prototype.downloadListPage = async function () {
  const page = await this.context.newPage();
  try {
    await page.goto('chrome://downloads');
    return await until('the downloads page', () =>
      page.evaluate(() => {
        const manager = document.querySelector('downloads-manager');
        if (!manager?.shadowRoot) return undefined;
        return [...manager.shadowRoot.querySelectorAll('downloads-item')].map((i) => ({
          url: i.data?.url ?? '',
          state: String(i.data?.state ?? ''),
        }));
      }),
    );
  } finally {
    await page.close();
    await this.page.bringToFront();
  }
};
FirefoxSession.prototype.downloadListPage = async function () {
  const page = await this.browser.newPage();
  try {
    page.goto('about:downloads').catch(() => undefined);
    await until('about:downloads', () =>
      page.evaluate(() => location.href === 'about:downloads' && document.readyState === 'complete'),
    );
    return await page.evaluate(() =>
      [...document.querySelectorAll('richlistitem')].map((e) => ({
        url: e._shell?.download?.source?.url ?? '',
        state: e.getAttribute('state') ?? '',
      })),
    );
  } finally {
    await page.close();
    await this.page.bringToFront();
  }
};

// Stops the extension's service worker as Chromium does when it is idle,
// with chrome://serviceworker-internals' own Stop button.
ChromiumSession.prototype.stopExtensionWorker = async function () {
  // Playwright keeps one handle across the worker's restarts: a mark left
  // in this run of it tells the runs apart.
  const worker = await this.worker();
  await worker.evaluate(() => {
    globalThis.beforeTheStop = true;
  });
  const page = await this.context.newPage();
  try {
    await page.goto('chrome://serviceworker-internals');
    await until('the worker\'s Stop button', () =>
      page.evaluate((scope) => {
        const registration = [...document.querySelectorAll('.serviceworker-registration')].find((r) =>
          r.querySelector('.serviceworker-scope')?.textContent.includes(scope),
        );
        const stop = registration?.querySelector('cr-button[data-command="stop"]');
        stop?.click();
        return !!stop;
      }, `chrome-extension://${this.id}/`),
    );
    await until('the worker stopped', async () => {
      if (this.closed.has(worker)) return true;
      return (await worker.evaluate(() => globalThis.beforeTheStop)) === undefined;
    });
  } finally {
    await page.close();
    await this.page.bringToFront();
  }
  return true;
};

const viewOps = {
  downloadListPage: (s) => s.downloadListPage(),
  stopExtensionWorker: (s) => {
    if (!s.stopExtensionWorker) throw new Error('no service worker in this browser');
    return s.stopExtensionWorker();
  },
  openToolbarPopup: (s) => s.openToolbarPopup(),
  toolbarEval: (s, c) => s.toolbarEval(c.expression),
  toolbarShot: (s, c) => s.toolbarShot(c.path),
  closeToolbarPopup: (s) => s.closeToolbarPopup(),
  openView: (s, c) => s.openView(c.file, c.width ?? 720, c.height ?? 700),
  viewEval: (s, c) => s.view.evaluate(c.expression),
  viewShot: async (s, c) => {
    fs.mkdirSync(path.dirname(c.path), { recursive: true });
    await settle(s.view);
    await s.view.screenshot({ path: c.path, fullPage: true });
    return c.path;
  },
  closeView: async (s) => {
    await s.view?.close();
    s.view = undefined;
    return true;
  },
  contextMenuItem: (s, c) => {
    if (!s.contextMenuItem) throw new Error('no context menu in this browser');
    return s.contextMenuItem(c.selector, c.label);
  },
};

let session;

async function run(command) {
  switch (command.op) {
    case 'launch':
      session = command.browser === 'firefox' ? new FirefoxSession() : new ChromiumSession();
      return session.launch(command);
    case 'extEval':
      return session.extEval(command.expression);
    case 'extensionErrors':
      return session.extensionErrors();
    case 'goto':
      return session.goto(command.url);
    case 'click':
      return session.click(command.selector);
    case 'pageEval':
      return session.pageEval(command.expression);
    case 'openPopup':
      return session.openPopup();
    case 'popupEval':
      return session.popupEval(command.expression);
    case 'popupClick':
      return session.popupClick(command.selector);
    case 'screenshot':
      return session.screenshot(command.target, command.path);
    case 'close':
      await session?.close();
      session = undefined;
      return true;
    default:
      if (Object.hasOwn(viewOps, command.op)) return viewOps[command.op](session, command);
      throw new Error(`unknown op ${command.op}`);
  }
}

const lines = readline.createInterface({ input: process.stdin });
for await (const line of lines) {
  if (!line.trim()) continue;
  let answer;
  try {
    const value = await run(JSON.parse(line));
    answer = { ok: true, value: value ?? null };
  } catch (e) {
    answer = { ok: false, error: String(e?.stack ?? e) };
  }
  process.stdout.write(JSON.stringify(answer) + '\n');
}
await session?.close().catch(() => undefined);
