/*
 * Drives the program's page for display checks by running JavaScript through AppProcess::eval and
 * sending input through the page input helpers. Clicks wait for the page's finite animations to
 * end, and typing builds on such a click, so input does not aim at a moving element. Toasts are
 * collected inside the page by an observer that has to be installed before they appear, and are
 * then read back and compared as text. The last helpers prepare a TempHome, one by writing a
 * config file and one by running the program once.
 */
#include "tests/display/queue_browser_helpers.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/display/page_input.hpp"

namespace velmora::testkit::queue_browser {

// The expression is wrapped in String(), so a boolean comes back as "true" or "false" and null as
// "null". An answer that is no object gives an empty string.
std::string page_text(AppProcess& app, const std::string& expression) {
  const auto answer = app.eval("return String(" + expression + ");");
  return answer.is_object() ? answer.value("value", std::string()) : std::string();
}

// Endless animations are left out because their finished promise would never resolve. The loop
// looks again after each wait, since one animation's end may start another. After 5 seconds it
// returns even if something still moves.
void settle(AppProcess& app) {
  app.eval(
      "const deadline = performance.now() + 5000;"
      "for (;;) {"
      "  await new Promise((r) => requestAnimationFrame(r));"
      "  const finite = document.getAnimations().filter("
      "    (a) => a.playState === 'running' && a.effect?.getTiming().iterations !== Infinity);"
      "  if (finite.length === 0 || performance.now() > deadline) return true;"
      "  await Promise.race([Promise.allSettled(finite.map((a) => a.finished)),"
      "    new Promise((r) => setTimeout(r, Math.max(0, deadline - performance.now())))]);"
      "}");
}

bool click_settled(AppProcess& app, const std::string& selector, unsigned button) {
  settle(app);
  return click_element(app, selector, button);
}

// Text is added to what the field already holds: typing "ab" into a field with "x" waits for "xa",
// then "xab".
bool fill_field(AppProcess& app, const std::string& selector, const std::string& text) {
  const std::string field = "document.querySelector(" + nlohmann::json(selector).dump() + ")";
  if (!click_settled(app, selector) ||
      !eventually([&] { return page_text(app, field + " === document.activeElement") == "true"; },
                  std::chrono::seconds(10))) {
    return false;
  }
  // Key by key, each one seen before the next: a page busy on a loaded
  // machine is given the time a person's typing would give it.
  const std::string before = page_text(app, field + ".value");
  // Steps go by byte, so the text has to be ASCII.
  for (std::size_t typed = 1; typed <= text.size(); ++typed) {
    if (!type_text(app, text.substr(typed - 1, 1)) ||
        !eventually(
            [&] { return page_text(app, field + ".value") == before + text.substr(0, typed); },
            std::chrono::seconds(10))) {
      return false;
    }
  }
  return true;
}

bool click_text(AppProcess& app, const std::string& selector, const std::string& text,
                unsigned button) {
  // A fresh number per call keeps marks left on elements by earlier calls from matching this
  // click.
  static int serial = 0;
  const std::string mark = std::to_string(++serial);
  // The mark names the element for the click; the click itself is the X
  // server's, as a user's.
  const auto tagged =
      app.eval("const shown = [...document.querySelectorAll(" + nlohmann::json(selector).dump() +
               ")].find((e) => { const r = e.getBoundingClientRect();"
               "  return r.width > 0 && r.height > 0 && e.textContent.trim() === " +
               nlohmann::json(text).dump() +
               "; });"
               "if (!shown) return false;"
               "shown.setAttribute('data-e2e-click', " +
               nlohmann::json(mark).dump() + "); return true;");
  if (!tagged.is_object() || tagged.value("value", false) != true) return false;
  return click_settled(app, "[data-e2e-click=\"" + mark + "\"]", button);
}

// A second call on the same page changes nothing. Each toast element is recorded once, with the
// text it had when first seen.
void record_toasts(AppProcess& app) {
  app.eval(
      "if (window.__e2eToasts) return true;"
      "window.__e2eToasts = [];"
      "const seen = new WeakSet();"
      "const look = () => document.querySelectorAll('[data-sonner-toast]').forEach((t) => {"
      "  if (seen.has(t)) return; seen.add(t);"
      "  const title = (t.querySelector('[data-title]') ?? t).textContent.trim();"
      "  const more = t.querySelector('[data-description]')?.textContent.trim();"
      "  window.__e2eToasts.push(more ? title + ' | ' + more : title); });"
      "new MutationObserver(look).observe(document.body, {childList: true, subtree: true});"
      "look(); return true;");
}

std::vector<std::string> toasts_seen(AppProcess& app) {
  const auto answer = app.eval("return window.__e2eToasts ?? [];");
  std::vector<std::string> texts;
  if (answer.is_object() && answer["value"].is_array()) {
    for (const auto& text : answer["value"]) {
      if (text.is_string()) texts.push_back(text.get<std::string>());
    }
  }
  return texts;
}

// The page isolates names inside its sentences (U+2066 to U+2069, three
// bytes each in UTF-8: E2 81 A6 to E2 81 A9); a toast is matched as read.
std::string without_isolates(std::string text) {
  for (std::size_t at = text.find("\xE2\x81"); at != std::string::npos;
       at = text.find("\xE2\x81", at)) {
    // A string ending right after the two-byte prefix gives 0 here, which is outside the range and
    // is kept.
    const auto third = static_cast<unsigned char>(at + 2 < text.size() ? text[at + 2] : 0);
    if (third >= 0xA6 && third <= 0xA9) {
      // The position stays put, so an isolate directly following is found by the next search.
      text.erase(at, 3);
    } else {
      at += 2;
    }
  }
  return text;
}

// Matches the whole toast or its title alone: "Saved" fits "Saved | a.zip" but not "Saved again".
bool toast_seen(AppProcess& app, const std::string& text) {
  const auto texts = toasts_seen(app);
  return std::any_of(texts.begin(), texts.end(), [&](const std::string& shown) {
    const std::string seen = without_isolates(shown);
    return seen == text || seen.rfind(text + " | ", 0) == 0;
  });
}

std::filesystem::path give_download_folder(const TempHome& home) {
  std::ofstream(home.path() / "config" / "user-dirs.dirs")
      << "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n";
  return home.path() / "Downloads" / "Velmora Downloader";
}

// A failed ASSERT leaves only this function, so a caller that must stop has to check for fatal
// failures itself.
void save_browser_port(const TempHome& home, std::uint16_t port) {
  using namespace std::chrono_literals;
  AppProcess first(home, {});
  ASSERT_TRUE(first.wait_ready()) << first.errors();
  const auto saved = first.eval(
      "const settings = await __VELMORA__.invoke('get_settings');"
      "settings.browser_integration_port = " +
      std::to_string(port) +
      ";"
      "await __VELMORA__.invoke('update_settings', {settings});"
      "return (await __VELMORA__.invoke('get_settings')).browser_integration_port;");
  ASSERT_EQ(saved.value("value", nlohmann::json()), port) << saved.dump();
  first.eval("__VELMORA__.invoke('process:exit', {code: 0}); return true;");
  ASSERT_EQ(first.wait_exit(20s), 0) << first.errors();
}

}  // namespace velmora::testkit::queue_browser
