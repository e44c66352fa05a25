import { ext } from "../shared/ext";
import { mediaTooLong, tooLongText } from "../shared/refusals";
import { loadSettings, settingKeys } from "../shared/settings";
import { popupPortName, type PopupRequest, type PopupState } from "../shared/state";
import { showGlobalBadge, showTabBadge } from "./badge";
import { payOwedWithdrawals, requestTabs, resumeHeldDownloads, watchDownloads } from "./catch-downloads";
import { createMenus, watchMenus } from "./context-menu";
import { mediaDownloadBody, streamBodyFor } from "./media-record";
import { watchRequests } from "./observed-requests";
import { scanOpenTabs } from "./open-tabs";
import { followStoredPort, ProgramLink, type RequestAnswer } from "./program-link";
import { StreamStore, type StreamTable } from "./stream-store";
import { watchStreams } from "./stream-watch";

// Listeners are added in the first turn of the script, as both browsers
// require for a background that wakes on events.

const store = new StreamStore();
const popups = new Map<chrome.runtime.Port, number>(); // port → watched tab
let storeLoaded: Promise<void> | undefined;

function loadStore(): Promise<void> {
  storeLoaded ??= ext.storage.session
    .get("streams")
    .then((v) => {
      const saved = v.streams as StreamTable | undefined;
      // Events that came before the load keep what they added.
      if (saved) store.table = { ...saved, ...store.table };
    })
    .catch(() => undefined);
  return storeLoaded;
}

async function stateFor(tabId: number): Promise<PopupState> {
  const settings = await loadSettings();
  await loadStore();
  const state: PopupState = {
    port: settings.port,
    catchDownloads: settings.catchDownloads,
    detectStreams: settings.detectStreams,
    streams: store.media(tabId),
    downloads: [...link.downloads.values()],
  };
  if (link.status) state.status = link.status;
  else if (link.refusal) state.refusal = link.refusal;
  else if (link.silent) state.silent = true;
  return state;
}

async function pushToPopups(): Promise<void> {
  for (const [port, tabId] of popups) {
    try {
      port.postMessage(await stateFor(tabId));
    } catch {
      popups.delete(port);
    }
  }
}

async function refreshBadges(): Promise<void> {
  const running = link.status !== undefined;
  await showGlobalBadge(running, link.activeCount()).catch(() => undefined);
  for (const key of Object.keys(store.table)) {
    await showTabBadge(Number(key), store.media(Number(key)).length, running);
  }
}

let savedStatus = "";

const link = new ProgramLink({
  port: 7899,
  onChange: () => {
    // Progress events change nothing here: the status is written when it changes.
    const status = JSON.stringify(link.status ?? null);
    if (status !== savedStatus) {
      savedStatus = status;
      void ext.storage.session.set({ lastStatus: link.status ?? null }).catch(() => undefined);
      // The program answers again: it learns what the browser took back meanwhile.
      if (link.status) void payOwedWithdrawals();
    }
    void refreshBadges();
    void pushToPopups();
  },
});

function streamsChanged(tabId: number): void {
  void ext.storage.session.set({ streams: store.table }).catch(() => undefined);
  void showTabBadge(tabId, store.media(tabId).length, link.status !== undefined);
  void pushToPopups();
}

const streamHooks = {
  store,
  enabled: async () => {
    await loadStore();
    return (await loadSettings()).detectStreams;
  },
  changed: streamsChanged,
};

watchRequests();
watchDownloads();
watchMenus(async (tabId, url) => {
  await loadStore();
  return streamBodyFor(store.media(tabId), url);
});
watchStreams(streamHooks);

// The tab each request came from, for the download it may turn into.
ext.webRequest.onBeforeRequest.addListener(
  (details) => {
    if (details.tabId < 0) return undefined;
    requestTabs.set(details.url, details.tabId);
    if (requestTabs.size > 500) requestTabs.delete(requestTabs.keys().next().value!);
    return undefined;
  },
  { urls: ["http://*/*", "https://*/*"], types: ["main_frame", "sub_frame", "other"] },
);

const useStoredPort = followStoredPort(
  async () => (await loadSettings()).port,
  (port) => link.setPort(port),
);

ext.storage.onChanged.addListener((changes, area) => {
  if (area !== "local") return;
  if (changes.port) void useStoredPort();
  if (settingKeys.some((k) => k in changes)) void pushToPopups();
});

ext.runtime.onConnect.addListener((port) => {
  if (port.name !== popupPortName) return;
  port.onMessage.addListener((m: { type: string; tabId?: number }) => {
    if (m.type !== "watch" || typeof m.tabId !== "number") return;
    popups.set(port, m.tabId);
    void stateFor(m.tabId).then((s) => port.postMessage(s));
    // An open popup asks now rather than after the next reconnect delay.
    link.setWatched(true);
    void link.refresh();
  });
  port.onDisconnect.addListener(() => {
    popups.delete(port);
    link.setWatched(popups.size > 0);
  });
});

async function answer(request: PopupRequest): Promise<RequestAnswer> {
  if (request.type === "refresh") {
    await link.refresh();
    return { ok: true };
  }
  if (request.type === "control") return link.request((client) => client.control(request.id, request.action));
  await loadStore();
  const media = store.find(request.tabId, request.mediaId);
  const body = media && mediaDownloadBody(media, request.variantIndex);
  if (!body) return { ok: false, error: "gone" };
  // The program would refuse it whole: the popup says why, in the user's words.
  const long = mediaTooLong(body);
  if (long) return { ok: false, error: tooLongText(long) };
  return link.request((client) => client.mediaDownload(body));
}

ext.runtime.onMessage.addListener((request: PopupRequest, sender, reply) => {
  if (sender.id !== ext.runtime.id) return false;
  answer(request).then(reply, (e: unknown) => reply({ ok: false, error: String(e) }));
  return true;
});

ext.alarms.onAlarm.addListener((alarm) => {
  if (alarm.name === "reconnect") link.ensure();
});

// The tabs open when the browser or the extension starts loaded unwatched.
ext.runtime.onInstalled.addListener(() => {
  void createMenus();
  void scanOpenTabs(streamHooks);
});
ext.runtime.onStartup.addListener(() => {
  void createMenus();
  void scanOpenTabs(streamHooks);
});

// The worker's wake: the saved state first, then the link on the saved port.
void (async () => {
  const saved = await ext.storage.session.get("lastStatus").catch(() => ({}) as Record<string, unknown>);
  if (saved.lastStatus && !link.status) link.status = saved.lastStatus as PopupState["status"];
  await loadStore();
  void ext.alarms.create("reconnect", { periodInMinutes: 0.5 });
  await useStoredPort();
  link.ensure();
  await resumeHeldDownloads();
  void payOwedWithdrawals();
  void refreshBadges();
})();
