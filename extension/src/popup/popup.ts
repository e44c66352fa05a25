import { ext } from "../shared/ext";
import { formatBytes, formatDuration } from "../shared/format";
import { localizePage, t } from "../shared/i18n";
import type { DetectedMedia } from "../shared/protocol";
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

async function ask(request: PopupRequest): Promise<void> {
  const answer = (await ext.runtime.sendMessage(request)) as { ok: boolean; error?: string } | undefined;
  if (!answer) return;
  if (answer.ok) {
    if (request.type === "media-download") notice(t("sentToProgram"));
  } else if (answer.error === "not-running") {
    notice(t("notRunning"), true);
  } else {
    notice(t("actionFailed", answer.error ?? ""), true);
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
  if (media.protocol === "dash") {
    // The program chooses the representation of a manifest.
    const best = media.variants[0]?.label;
    const row = el("div", { className: "row" }, el("span", { className: "label", text: best ?? t("dashChoice"), dir: "auto" }));
    const b = button(t("download"), send(0), true);
    b.disabled = !running;
    row.append(b);
    card.append(row, el("p", { className: "hint", text: t("dashChoice") }));
    return card;
  }
  media.variants.forEach((v, i) => {
    const b = button(t("download"), send(i), i === 0);
    b.disabled = !running;
    card.append(el("div", { className: "row" }, el("span", { className: "label", text: v.label, dir: "auto" }), b));
  });
  return card;
}

const statusKey: Record<string, string> = {
  pending: "statusPending",
  paused: "statusPaused",
  queued: "statusQueued",
  downloading: "statusDownloading",
};

function downloadCard(d: DownloadView): HTMLElement {
  const lang = locale();
  const name = el("span", { className: "name", text: d.filename || d.id, dir: "auto" });
  const actions = el("div", { className: "actions" });
  const control = (action: "pause" | "resume" | "cancel") => () => void ask({ type: "control", id: d.id, action });
  if (d.status === "paused") actions.append(button(t("resume"), control("resume")));
  else actions.append(button(t("pause"), control("pause")));
  actions.append(button(t("cancel"), control("cancel")));
  const bar = el("div", { className: d.status === "downloading" ? "bar" : "bar paused" }, el("span"));
  const fraction = d.total ? Math.min(1, d.downloaded / d.total) : 0;
  (bar.firstChild as HTMLElement).style.width = `${(fraction * 100).toFixed(1)}%`;
  bar.setAttribute("role", "progressbar");
  bar.setAttribute("aria-valuenow", String(Math.round(fraction * 100)));
  const facts = el("div", { className: "facts" });
  const sizes = d.total ? `${formatBytes(d.downloaded, lang)} / ${formatBytes(d.total, lang)}` : formatBytes(d.downloaded, lang);
  // Sizes and speeds read left to right in every language.
  facts.append(el("span", { text: sizes, dir: "ltr" }));
  if (d.status === "downloading" && d.speed !== undefined) facts.append(el("span", { text: `${formatBytes(d.speed, lang)}/s`, dir: "ltr" }));
  if (d.status === "downloading" && d.eta !== undefined) {
    facts.append(el("span", { text: t("remaining", formatDuration(d.eta, lang)) }));
  }
  if (d.status !== "downloading") facts.append(el("span", { text: t(statusKey[d.status] ?? "statusPending") }));
  const card = el("div", { className: "card" }, el("div", { className: "card-head" }, name, actions), bar, facts);
  card.dataset.id = d.id;
  return card;
}

export function render(state: PopupState): void {
  const running = state.status !== undefined;
  $("state").classList.toggle("absent", !running);
  $("state-title").textContent = running ? t("connectedTo", state.status!.version) : t("notRunning");
  $("state-hint").textContent = running ? "" : `${t("notRunningHint")} ${t("portHint", String(state.port))}`;
  $("state-hint").hidden = running;
  ($("catch") as HTMLInputElement).checked = state.catchDownloads;

  const streams = $("streams");
  streams.replaceChildren();
  if (!state.detectStreams) streams.append(el("p", { className: "empty", text: t("streamsOff") }));
  else if (state.streams.length === 0) streams.append(el("p", { className: "empty", text: t("noStreams") }));
  else for (const m of state.streams) streams.append(streamCard(m, running));

  const downloads = $("downloads");
  downloads.replaceChildren();
  if (state.downloads.length === 0) downloads.append(el("p", { className: "empty", text: t("noDownloads") }));
  else for (const d of state.downloads) downloads.append(downloadCard(d));
}

async function start(): Promise<void> {
  localizePage();
  $("open-options").addEventListener("click", () => void ext.runtime.openOptionsPage());
  $("catch").addEventListener("change", (e) => {
    void ext.storage.local.set({ catchDownloads: (e.target as HTMLInputElement).checked });
  });
  const [tab] = await ext.tabs.query({ active: true, currentWindow: true });
  tabId = tab?.id ?? -1;
  const port = ext.runtime.connect({ name: popupPortName });
  port.onMessage.addListener((state: PopupState) => render(state));
  port.postMessage({ type: "watch", tabId });
}

void start();
