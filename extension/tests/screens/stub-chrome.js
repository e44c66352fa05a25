// A stand-in for the extension APIs, so the built popup and options page
// render in a plain page: the messages of one language, a fixed popup state
// and the stored settings. Injected before the page's own script.
// window.__screen = { messages, language, state, settings, missingOrigins, origin }
(() => {
  const s = window.__screen;
  const listeners = () => {
    const list = [];
    return { addListener: (f) => list.push(f), removeListener() {}, list };
  };
  const message = (key, subs) => {
    if (key === "@@bidi_dir") return s.language === "ar" ? "rtl" : "ltr";
    const entry = s.messages[key];
    if (!entry) return "";
    const values = subs === undefined ? [] : Array.isArray(subs) ? subs : [subs];
    return entry.message.replace(/\$([A-Za-z_]+)\$/g, (_, name) => {
      const content = entry.placeholders?.[name.toLowerCase()]?.content ?? "";
      return content.replace(/\$(\d)/g, (_m, n) => values[Number(n) - 1] ?? "");
    });
  };
  const onMessage = listeners();
  window.chrome = {
    i18n: { getMessage: message, getUILanguage: () => s.language },
    tabs: { query: async () => [{ id: 1, url: "https://video.test/watch/42" }] },
    runtime: {
      id: "screens",
      getURL: (p) => (s.origin ?? "chrome-extension://dmacgibfnglbknfddaejlfjncmijdbpn/") + p,
      connect: () => ({
        onMessage,
        onDisconnect: listeners(),
        postMessage: () => setTimeout(() => onMessage.list.forEach((f) => f(s.state)), 0),
      }),
      sendMessage: async () => ({ ok: true }),
      openOptionsPage: async () => undefined,
    },
    storage: { local: { get: async () => s.settings, set: async () => undefined }, onChanged: listeners() },
    permissions: {
      contains: async ({ origins }) => !origins.some((o) => s.missingOrigins.includes(o)),
      request: async () => false,
      onAdded: listeners(),
      onRemoved: listeners(),
    },
  };
})();
