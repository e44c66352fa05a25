// The two manifests from one description. Permissions are the least the
// features need; docs/browser-extension.md says why each is there.
export const firefoxId = "browser-extension@velmora-downloader.app";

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
