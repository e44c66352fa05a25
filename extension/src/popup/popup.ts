import { ext } from "../shared/ext";
import { formatDuration } from "../shared/format";
import { localizePage, sizeText, t } from "../shared/i18n";
import type { DetectedMedia } from "../shared/protocol";
import { isInstallRefusal, refusalHint, shortInstallId } from "../shared/refusals";
import { popupPortName, type DownloadView, type PopupRequest, type PopupState } from "../shared/state";

const $ = (id: string) => document.getElementById(id)!;
const locale = () => ext.i18n.getUILanguage();
let tabId = -1;

function el<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  props: { className?: string; text?: string; dir?: "ltr" | "auto" } = {},
  ...children: (Node | undefined)[]
): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  if (props.className) node.className = props.className;
  if (props.text !== undefined) node.textContent = props.text;
  if (props.dir) node.dir = props.dir;
  for (const c of children) if (c) node.append(c);
  return node;
}

function notice(text: string, error = false): void {
  const n = $("notice");
  n.textContent = text;
  n.classList.toggle("error", error);
  n.hidden = false;
}

// The engine names the kind of a refusal before its reason ("Invalid
// operation: Download is already completed"); the kind means nothing to
// the user, the reason does.
export function withoutEngineKind(error: string): string {
  return error.replace(/^Invalid operation: /, "");
}

async function ask(request: PopupRequest): Promise<void> {
  const answer = (await ext.runtime.sendMessage(request)) as { ok: boolean; error?: string } | undefined;
  if (!answer) return;
  if (answer.ok) {
    if (request.type === "media-download") notice(t("sentToProgram"));
  } else if (answer.error === "not-running") {
    notice(t("notRunning"), true);
  } else if (answer.error === "no-answer") {
    notice(t("noAnswer"), true);
  } else if (answer.error === "refused") {
    notice(t("refused"), true);
  } else {
    notice(t("actionFailed", withoutEngineKind(answer.error ?? "")), true);
  }
}

function button(text: string, onClick: () => void, primary = false): HTMLButtonElement {
  const b = el("button", { className: primary ? "primary" : "", text });
  b.type = "button";
  b.addEventListener("click", onClick);
  return b;
}

function streamCard(media: DetectedMedia, running: boolean): HTMLElement {
  const title = media.page_title || media.filename || media.master_url;
  const head = el(
    "div",
    { className: "card-head" },
    el("span", { className: "name", text: title, dir: "auto" }),
    media.duration ? el("span", { className: "tag", text: formatDuration(media.duration, locale()) }) : undefined,
    el("span", { className: "tag", text: media.protocol.toUpperCase() }),
  );
  head.title = media.master_url;
  const card = el("div", { className: "card" }, head);
  const send = (index: number) => () =>
    void ask({ type: "media-download", tabId, mediaId: media.id, variantIndex: index });
  // A variant the program refuses (a DASH segment timeline) is marked, not offered.
  if (media.variants.every((v) => v.timeline)) {
    card.append(el("p", { className: "hint", text: t("timelineNote") }));
    return card;
  }
  const firstOffered = media.variants.findIndex((v) => !v.timeline);
  media.variants.forEach((v, i) => {
    let action: HTMLElement;
    if (v.timeline) {
      action = el("span", { className: "tag", text: t("timelineVariant") });
      action.title = t("timelineNote");
    } else {
      const b = button(t("download"), send(i), i === firstOffered);
      b.disabled = !running;
      action = b;
    }
    card.append(el("div", { className: "row" }, el("span", { className: "label", text: v.label, dir: "auto" }), action));
  });
  return card;
}

const statusKey: Record<string, string> = {
  pending: "statusPending",
  paused: "statusPaused",
  queued: "statusQueued",
  downloading: "statusDownloading",
};

// A download's card stays the same element while the download is listed:
// progress arrives several times a second, and a card rebuilt between a
// button's press and its release would lose the user's click.
interface DownloadCard {
  card: HTMLElement;
  name: HTMLElement;
  toggle: HTMLButtonElement; // Pause, or Resume for a paused download
  fill: HTMLElement;
  bar: HTMLElement;
  facts: HTMLElement;
  view: DownloadView;
}
const downloadCards = new Map<string, DownloadCard>();

function newDownloadCard(d: DownloadView): DownloadCard {
  const name = el("span", { className: "name", dir: "auto" });
  // The buttons act on the download as it is when clicked.
  const control = (action: () => "pause" | "resume" | "cancel") => () =>
    void ask({ type: "control", id: d.id, action: action() });
  const toggle = button("", control(() => (entry.view.status === "paused" ? "resume" : "pause")));
  const actions = el("div", { className: "actions" }, toggle, button(t("cancel"), control(() => "cancel")));
  const fill = el("span");
  const bar = el("div", { className: "bar" }, fill);
  bar.setAttribute("role", "progressbar");
  const facts = el("div", { className: "facts" });
  const card = el("div", { className: "card" }, el("div", { className: "card-head" }, name, actions), bar, facts);
  card.dataset.id = d.id;
  const entry: DownloadCard = { card, name, toggle, fill, bar, facts, view: d };
  return entry;
}

function showDownload(c: DownloadCard, d: DownloadView): void {
  c.view = d;
  c.name.textContent = d.filename;
  c.toggle.textContent = t(d.status === "paused" ? "resume" : "pause");
  c.bar.className = d.status === "downloading" ? "bar" : "bar paused";
  const fraction = d.total ? Math.min(1, d.downloaded / d.total) : 0;
  c.fill.style.width = `${(fraction * 100).toFixed(1)}%`;
  c.bar.setAttribute("aria-valuenow", String(Math.round(fraction * 100)));
  const sizes = d.total ? `${sizeText(d.downloaded)} / ${sizeText(d.total)}` : sizeText(d.downloaded);
  // Sizes and speeds keep their figures and units together in every language.
  const facts: HTMLElement[] = [el("span", { text: sizes, dir: "auto" })];
  if (d.status === "downloading" && d.speed !== undefined) facts.push(el("span", { text: t("perSecond", sizeText(d.speed)), dir: "auto" }));
  if (d.status === "downloading" && d.eta !== undefined) {
    facts.push(el("span", { text: t("remaining", formatDuration(d.eta, locale())) }));
  }
  if (d.status !== "downloading") facts.push(el("span", { text: t(statusKey[d.status] ?? "statusPending") }));
  c.facts.replaceChildren(...facts);
}

function showDownloads(all: DownloadView[]): void {
  // A download is shown once its name is known (the background asks for it):
  // its id means nothing to the user.
  const list = all.filter((d) => d.filename !== "");
  const downloads = $("downloads");
  const listed = new Set(list.map((d) => d.id));
  for (const [id, c] of downloadCards) {
    if (listed.has(id)) continue;
    c.card.remove();
    downloadCards.delete(id);
  }
  const cards = list.map((d) => {
    let c = downloadCards.get(d.id);
    if (!c) downloadCards.set(d.id, (c = newDownloadCard(d)));
    showDownload(c, d);
    return c.card;
  });
  // Nodes move only when the order changed: a moved button loses its press.
  const shown = [...downloads.children];
  if (cards.length === 0) {
    if (!shown[0]?.classList.contains("empty")) downloads.replaceChildren(el("p", { className: "empty", text: t("noDownloads") }));
  } else if (shown.length !== cards.length || cards.some((c, i) => shown[i] !== c)) {
    downloads.replaceChildren(...cards);
  }
}

// The streams change rarely; their buttons are kept while they don't.
let streamsShown = "";

function showStreams(state: PopupState, running: boolean): void {
  const key = JSON.stringify([state.detectStreams, running, state.streams]);
  if (key === streamsShown) return;
  streamsShown = key;
  const streams = $("streams");
  streams.replaceChildren();
  if (!state.detectStreams) streams.append(el("p", { className: "empty", text: t("streamsOff") }));
  else if (state.streams.length === 0) streams.append(el("p", { className: "empty", text: t("noStreams") }));
  else for (const m of state.streams) streams.append(streamCard(m, running));
}

// A Firefox install the program waits to let in (or denied) is one row of
// its Settings → Extensions list: the popup names it as the list does, its
// short id kept whole on one line.
function showInstall(install: boolean): void {
  const line = $("state-install");
  const origin = ext.runtime.getURL("");
  line.hidden = !install || !origin.startsWith("moz-extension:");
  if (line.hidden) line.replaceChildren();
  else line.replaceChildren(`${t("installLabel")} `, el("span", { className: "install-id", text: shortInstallId(origin), dir: "ltr" }));
}

export function render(state: PopupState): void {
  const running = state.status !== undefined;
  $("state").classList.toggle("absent", !running);
  const refused = !running && state.refusal !== undefined;
  $("state-title").textContent = running
    ? t("connectedTo", state.status!.version)
    : refused
      ? t("refused")
      : state.silent
        ? t("noAnswerTitle")
        : t("notRunning");
  $("state-hint").textContent = running
    ? ""
    : refused
      ? refusalHint(state.refusal!)
      : state.silent
        ? t("noAnswerHint")
        : `${t("notRunningHint")} ${t("portHint", String(state.port))}`;
  $("state-hint").hidden = running;
  showInstall(refused && isInstallRefusal(state.refusal!));
  ($("catch") as HTMLInputElement).checked = state.catchDownloads;
  showStreams(state, running);
  showDownloads(state.downloads);
}

// The background may stop when idle (Chromium's worker, Firefox's event
// page), and its port goes with it: the popup connects again, which wakes
// it, and asks afresh whenever it is shown again.
export const reconnectMs = 500;
let port: chrome.runtime.Port | undefined;
let reconnect: ReturnType<typeof setTimeout> | undefined;

function watch(): void {
  clearTimeout(reconnect);
  reconnect = undefined;
  let connected: chrome.runtime.Port;
  try {
    connected = ext.runtime.connect({ name: popupPortName });
  } catch {
    return; // the extension was reloaded or removed: this page is stale
  }
  port = connected;
  connected.onMessage.addListener((state: PopupState) => render(state));
  connected.onDisconnect.addListener(() => {
    if (port !== connected) return;
    port = undefined;
    if (document.visibilityState === "visible") reconnect = setTimeout(watch, reconnectMs);
  });
  connected.postMessage({ type: "watch", tabId });
}

function shownAgain(): void {
  if (document.visibilityState !== "visible") return;
  if (port) port.postMessage({ type: "watch", tabId });
  else if (reconnect === undefined) watch();
}

async function start(): Promise<void> {
  localizePage();
  $("open-options").addEventListener("click", () => void ext.runtime.openOptionsPage());
  $("catch").addEventListener("change", (e) => {
    void ext.storage.local.set({ catchDownloads: (e.target as HTMLInputElement).checked });
  });
  const [tab] = await ext.tabs.query({ active: true, currentWindow: true });
  tabId = tab?.id ?? -1;
  watch();
  document.addEventListener("visibilitychange", shownAgain);
}

void start();
