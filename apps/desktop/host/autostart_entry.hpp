#pragma once

// The XDG autostart entry that follows the `start_on_boot` setting:
// "$XDG_CONFIG_HOME/autostart/com.velmora.downloader.desktop", written when
// the setting is on (starting the executable saved at start) and removed
// when it is off. Kept in step at start-up and after each saved change.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "types/result.hpp"

namespace velmora {

std::filesystem::path autostart_entry_path(const std::filesystem::path& config_home);

// The user's configuration folder: $XDG_CONFIG_HOME when absolute, else
// ~/.config; nothing without either.
std::optional<std::filesystem::path> user_config_home();

// A path as one argument of a desktop entry's Exec key: quoted, with the
// characters the quoting reserves escaped, "%" doubled, and the backslashes
// of that escaping escaped once more for the string value.
std::string desktop_exec_argument(std::string_view path);

Status<std::string> apply_autostart(bool start_on_boot, const std::filesystem::path& config_home,
                                    const std::filesystem::path& executable);

}  // namespace velmora
