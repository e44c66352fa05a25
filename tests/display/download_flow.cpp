/*
 * Drives the program's window as a user would: page scripts find elements and read state, while
 * keys and clicks go in as window input. Because input goes to whatever has the focus or lies
 * under the pointer, the flows poll the page for the expected state before the next step. A step
 * that misses its limit makes its helper return false, and the caller decides whether the check
 * fails.
 */
#include "tests/display/download_flow.hpp"

#include <fstream>
#include "tests/display/page_input.hpp"
#include "tests/display/slowdown.hpp"
#include "tests/display/x11_input.hpp"

namespace velmora::testkit {

using namespace std::chrono_literals;
using nlohmann::json;

// The stream creates no folders, so the home's config folder must exist already. "$HOME" is
// written as it stands, for the reader of the file to expand.
void give_download_folder(const TempHome& home) {
  std::ofstream(home.path() / "config" / "user-dirs.dirs")
      << "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n";
}

// The text is placed inside "return (...)", so it must be one expression, not statements. A script
// error and a real null both come back as null.
json page_value(AppProcess& app, const std::string& expression) {
  const auto answer = app.eval("return (" + expression + ");");
  return answer.is_object() && answer.contains("value") ? answer["value"] : json(nullptr);
}

bool click_button_text(AppProcess& app, const std::string& scope, const std::string& text) {
  const auto state = app.state();
  if (!state.is_object() || !state["xid"].is_number()) return false;
  // A button that has just appeared or moved takes no click for a moment
  // (it shows so): a person clicks it once it takes clicks.
  const std::string buttons = "[...document.querySelectorAll(" + json(scope + " button").dump() +
                              ")].filter((e) => e.textContent.trim() === " + json(text).dump() +
                              ")";
  if (!wait_takes_clicks(app, buttons)) return false;
  // The button is looked up afresh after the wait, leaving out copies of zero width, and scrolled
  // into view before it is measured, since scrolling moves it.
  const auto centre = page_value(
      app, "(() => { const b = [...document.querySelectorAll(" + json(scope + " button").dump() +
               ")].find((e) => e.textContent.trim() === " + json(text).dump() +
               " && e.getBoundingClientRect().width > 0);"
               "if (!b) return null; b.scrollIntoView({block: 'nearest'});"
               "const r = b.getBoundingClientRect();"
               "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]; })()");
  if (!centre.is_array()) return false;
  const auto xid = state["xid"].get<std::uint64_t>();
  x11_focus(xid);
  // The centre is relative to the page, so the view's offset in the window is added: a centre at y
  // 40 in a view that starts at y 50 is clicked at y 90.
  x11_click(xid, state.value("view_x", 0) + centre[0].get<int>(),
            state.value("view_y", 0) + centre[1].get<int>());
  // True says that the click was sent, not that the page acted on it; callers wait for the effect
  // themselves.
  return true;
}

std::string row_selector(const std::string& filename) {
  return "[data-download-item]:has([data-filename][title=\"" + filename + "\"])";
}

std::string row_status(AppProcess& app, const std::string& filename) {
  const auto status =
      page_value(app, "document.querySelector(" +
                          json(row_selector(filename) + " [data-status-badge]").dump() +
                          ")?.dataset.statusBadge ?? ''");
  // A page that gives no answer reads as empty too, just like a missing row.
  return status.is_string() ? status.get<std::string>() : std::string();
}

// The result is dumped JSON, so it can be printed even when the page gave null; line breaks
// between rows show as \n.
std::string rows_text(AppProcess& app) {
  return page_value(app,
                    "[...document.querySelectorAll('[data-download-item]')].map((r) => "
                    "r.querySelector('[data-filename]')?.title + ': ' + "
                    "r.querySelector('[data-status-badge]')?.dataset.statusBadge + ' ' + "
                    "r.querySelector('[data-info-line]')?.textContent).join('\\n')")
      .dump();
}

bool wait_row_status(AppProcess& app, const std::string& filename, const std::string& status,
                     std::chrono::milliseconds limit) {
  return eventually([&] { return row_status(app, filename) == status; }, limit);
}

bool add_through_dialog(AppProcess& app, const std::string& url, const std::string& expected_name,
                        std::filesystem::path& destination) {
  const std::string dialog = "[data-dialog=\"new-download\"]";
  if (!press_keys(app, "ctrl+n")) return false;
  // The typing below goes to the focused element, so the address field must have the focus first.
  if (!eventually([&] { return page_value(app, "document.activeElement?.id") == "newDownloadUrl"; },
                  60s)) {
    return false;
  }
  if (!type_text(app, url)) return false;
  // The probe answers after a short pause in typing (a slow machine may
  // probe a part of the address first); the dialog then shows the file, or
  // that a login is needed, and has proposed its folder.
  const std::string answered =
      expected_name.empty() ? "!!document.querySelector('" + dialog + " [data-login-banner]')"
                            : "document.querySelector('" + dialog +
                                  " [data-shown-name]')?.title === " + json(expected_name).dump();
  // The whole address must stand in the field, because a probe of a part of it might already show
  // the expected name. The folder must be filled in, because it is read next.
  const bool probed = eventually(
      [&] {
        return page_value(app, answered +
                                   " && document.getElementById('newDownloadUrl').value === " +
                                   json(url).dump() +
                                   " && document.getElementById('newDownloadDestination').value "
                                   "!== ''") == true;
      },
      60s);
  if (!probed) return false;
  // Read before the click, because the field goes away with the dialog.
  destination =
      page_value(app, "document.getElementById('newDownloadDestination').value").get<std::string>();
  if (!click_button_text(app, dialog, "Start download")) return false;
  // Comparing with true keeps a null answer from passing for a closed dialog.
  return eventually(
      [&] { return page_value(app, "!document.querySelector('" + dialog + "')") == true; }, 60s);
}

std::vector<std::string> toast_texts(AppProcess& app) {
  const auto texts = page_value(
      app, "[...document.querySelectorAll('[data-sonner-toast]')].map((t) => t.textContent)");
  std::vector<std::string> found;
  if (texts.is_array()) {
    for (const auto& text : texts) found.push_back(text.get<std::string>());
  }
  return found;
}

// Any part of a toast's text matches. Toasts go away by themselves, so a caller should look for
// one before starting other long waits.
bool wait_toast(AppProcess& app, const std::string& text, std::chrono::milliseconds limit) {
  return eventually(
      [&] {
        for (const auto& shown : toast_texts(app)) {
          if (shown.find(text) != std::string::npos) return true;
        }
        return false;
      },
      limit);
}

bool wait_main_view(AppProcess& app) {
  // The downloads pane shows the list, or an empty view when there is
  // nothing to list; only the welcome view (no downloads at all) is a
  // <main>, so a program that restarts with stored downloads has none.
  const std::string pane =
      "[data-downloads-pane] [data-download-list], [data-downloads-pane] [data-empty]";
  // wait_ready comes first because it opens the control connection and waits for the page's
  // bridge.
  return app.wait_ready() &&
         eventually([&] { return element_centre(app, pane).has_value(); }, generous(60s));
}

// Each target is awaited before it is clicked, and the first failure ends the chain. The last
// click flips the switch whatever it showed, so a second call would undo the first.
bool switch_notification_sound(AppProcess& app) {
  const std::string tab = "[data-testid=settings-dialog] [data-tab=notifications]";
  const std::string sound = "[data-testid=notify_sound]";
  return press_keys(app, "ctrl+comma") &&
         eventually([&] { return element_centre(app, tab).has_value(); }, 60s) &&
         click_element(app, tab) &&
         eventually([&] { return element_centre(app, sound).has_value(); }, 60s) &&
         click_element(app, sound);
}

}  // namespace velmora::testkit
