import { ext } from "../shared/ext";
import { localizePage, t } from "../shared/i18n";
import { loadSettings, settingKeys, validPort, type Settings } from "../shared/settings";
import { splitList } from "../background/filters";

// The host access the cookie and response observation need, and the
// program's own address.
export const wantedOrigins = ["http://*/*", "https://*/*", "http://127.0.0.1/*"];

const $ = <T extends HTMLElement = HTMLInputElement>(id: string) => document.getElementById(id) as T;
let savedTimer: ReturnType<typeof setTimeout> | undefined;

async function save(values: Partial<Settings>): Promise<void> {
  await ext.storage.local.set(values);
  const saved = $("saved");
  saved.textContent = t("saved");
  clearTimeout(savedTimer);
  savedTimer = setTimeout(() => (saved.textContent = ""), 1500);
}

async function missingOrigins(): Promise<string[]> {
  const missing: string[] = [];
  for (const origin of wantedOrigins) {
    if (!(await ext.permissions.contains({ origins: [origin] }))) missing.push(origin);
  }
  return missing;
}

let missing: string[] = [];

async function showAccess(): Promise<void> {
  missing = await missingOrigins();
  const box = $("access");
  box.hidden = missing.length === 0;
  $("access-text").textContent = t("accessMissing", `\u2066${missing.join(", ")}\u2069`);
}

const shown: Record<keyof Settings, (s: Settings) => void> = {
  port: (s) => ($("port").value = String(s.port)),
  catchDownloads: (s) => ($("catchDownloads").checked = s.catchDownloads),
  minSize: (s) => ($("minSize").value = s.minSize > 0 ? String(Math.round((s.minSize / 1_048_576) * 10) / 10) : "0"),
  skipExtensions: (s) => ($("skipExtensions").value = s.skipExtensions.join(", ")),
  skipSites: (s) => ($<HTMLTextAreaElement>("skipSites").value = s.skipSites.join("\n")),
  detectStreams: (s) => ($("detectStreams").checked = s.detectStreams),
};

// Shows the settings; a field the user is typing in is left as typed.
function fill(s: Settings, keys: readonly (keyof Settings)[] = settingKeys): void {
  for (const key of keys) {
    if (document.activeElement === document.getElementById(key) && key !== "catchDownloads" && key !== "detectStreams") {
      continue;
    }
    shown[key](s);
  }
}

async function start(): Promise<void> {
  localizePage();
  fill(await loadSettings());
  await showAccess();

  // Judged per keystroke, saved once the field is left or Enter pressed: the
  // background reconnects at each stored port, and typing 7610 would have
  // sent it to 7, 76 and 761 first.
  $("port").addEventListener("input", () => {
    $("port-error").hidden = validPort($("port").value) !== undefined;
  });
  $("port").addEventListener("change", () => {
    const port = validPort($("port").value);
    $("port-error").hidden = port !== undefined;
    if (port !== undefined) void save({ port });
  });
  for (const key of ["catchDownloads", "detectStreams"] as const) {
    $(key).addEventListener("change", () => void save({ [key]: $(key).checked }));
  }
  $("minSize").addEventListener("change", () => {
    const mb = Number($("minSize").value);
    void save({ minSize: Number.isFinite(mb) && mb > 0 ? Math.round(mb * 1_048_576) : 0 });
  });
  $("skipExtensions").addEventListener("change", () => {
    void save({ skipExtensions: splitList($("skipExtensions").value).map((e) => e.replace(/^\./, "").toLowerCase()) });
  });
  $("skipSites").addEventListener("change", () => {
    void save({ skipSites: splitList($<HTMLTextAreaElement>("skipSites").value) });
  });
  $("grant").addEventListener("click", () => {
    // Asked from the click itself: the browsers take requests from a user's
    // gesture only.
    void ext.permissions
      .request({ origins: missing })
      .catch(() => false)
      .finally(() => void showAccess());
  });
  // A switch flipped in the popup, or another options tab, shows here too.
  ext.storage.onChanged.addListener((changes, area) => {
    if (area !== "local") return;
    const keys = settingKeys.filter((k) => k in changes);
    if (keys.length) void loadSettings().then((s) => fill(s, keys));
  });
  ext.permissions.onAdded?.addListener(() => void showAccess());
  ext.permissions.onRemoved?.addListener(() => void showAccess());
}

void start();
