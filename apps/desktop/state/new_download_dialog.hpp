#pragma once

// Brings the main window forward and asks its page to open the
// new-download dialog, optionally with an address filled in.

#include <optional>
#include <string>

#include "apps/desktop/state/shell_port.hpp"

namespace velmora {

// Shows, unminimises and focuses the window "main" (else the first window),
// then emits "show-new-download-dialog" with the address or null. Fails with
// "No windows available" or the shell's text of the first failed request.
ShellStatus show_new_download_dialog(ShellPort& shell, const std::optional<std::string>& url);

}  // namespace velmora
