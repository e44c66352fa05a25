// The two manifests from one description. Permissions are the least the
// features need; docs/browser-extension.md says why each is there.
export const firefoxId = "browser-extension@velmora-downloader.app";

// The public half of the key the Chromium build is signed with (base64 DER).
// Chromium derives the extension's id from it, so every install of ours has
// the one id the program lets in: the first 32 hex digits of the key's
// SHA-256, 0-f written as a-p.
export const chromiumKey =
  "MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEA6eRyd92VSRwbr6MRyz8KYvGFhVO0zWcFKu1pt7qpH2tJyuNyVZWWFIM6QlkIfHqCVVz85lLFQf32hJavMB0TJVeBQMW1SayIW7tL7ooZ/2oBsdxWzm1XLL0Rgms5TTD3wyCFfCFnBAs+eDUFaAWBHRCiyfMieQRYlkU2AkrtLWCDOFc73dJXSN1z9detb3Q7472fHrxMylBNpcbiPo/zs4kEwdjPm/mDLwPamn/uX7xSj3pi3/b4w2VgYt6lkb1Munt+wM3r3NempMuX3bIYZcFTRYhHjhEekOgnZ5rzOq3AUuII7t1UOe66obWn5gu33L3Ws7tkF2c7laJhGnU/DwIDAQAB";
export const chromiumId = "dmacgibfnglbknfddaejlfjncmijdbpn";

export function manifestFor(browser, version) {
  const manifest = {
    manifest_version: 3,
    name: "Velmora Downloader",
    short_name: "Velmora",
    version,
    description: "__MSG_extDescription__",
    default_locale: "en",
    icons: { 16: "icons/icon-16.png", 32: "icons/icon-32.png", 48: "icons/icon-48.png", 128: "icons/icon-128.png" },
    permissions: ["downloads", "contextMenus", "cookies", "storage", "webRequest", "scripting", "tabs", "alarms", "notifications"],
    host_permissions: ["http://*/*", "https://*/*", "http://127.0.0.1/*"],
    action: {
      default_title: "Velmora Downloader",
      default_popup: "popup.html",
      default_icon: { 16: "icons/icon-16.png", 32: "icons/icon-32.png" },
    },
    options_ui: { page: "options.html", open_in_tab: true },
  };
  if (browser === "chromium") {
    manifest.key = chromiumKey;
    manifest.background = { service_worker: "background.js" };
    manifest.minimum_chrome_version = "120";
  } else {
    manifest.background = { scripts: ["background.js"] };
    // A download handed over stays in Firefox's list through the history.
    manifest.permissions.push("history");
    // Firefox's default policy adds upgrade-insecure-requests, which turns
    // the program's ws://127.0.0.1 socket into wss:// that never connects.
    manifest.content_security_policy = { extension_pages: "script-src 'self';" };
    manifest.browser_specific_settings = {
      gecko: {
        id: firefoxId,
        strict_min_version: "142.0",
        data_collection_permissions: { required: ["none"] },
      },
    };
  }
  return manifest;
}
