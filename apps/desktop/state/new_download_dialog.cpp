/*
 * Picks one window, makes it visible and focused, and only then emits the dialog event, so a
 * failed window request means no event is sent.
 */
#include "apps/desktop/state/new_download_dialog.hpp"

#include <algorithm>

namespace velmora {

ShellStatus show_new_download_dialog(ShellPort& shell, const std::optional<std::string>& url) {
  const auto labels = shell.window_labels();
  if (labels.empty()) return fail(std::string("No windows available"));
  const bool has_main = std::find(labels.begin(), labels.end(), "main") != labels.end();
  const std::string label = has_main ? "main" : labels.front();
  for (const auto request :
       {WindowRequest::show, WindowRequest::unminimize, WindowRequest::set_focus}) {
    // The first failure ends the sequence, and requests already carried out are not undone.
    auto done = shell.window_request(label, request);
    if (!done) return done;
  }
  return shell.emit_to_page("show-new-download-dialog",
                            url ? nlohmann::json(*url) : nlohmann::json(nullptr));
}

}  // namespace velmora
