#pragma once

// The user's XDG directories (Downloads, ...) as xdg-user-dirs records them
// in user-dirs.dirs; nothing is created on disk.

#include <filesystem>
#include <optional>
#include <string_view>

namespace velmora {

// Where the lookup starts: the home folder and, when set, the absolute
// XDG_CONFIG_HOME. Tests build one by hand instead of touching the process
// environment.
struct XdgLocations {
  std::optional<std::filesystem::path> home;
  std::optional<std::filesystem::path> config_home;
};

// $HOME (else the passwd entry) and $XDG_CONFIG_HOME when it is absolute.
XdgLocations xdg_locations_from_environment();

// The folder recorded as XDG_<name>_DIR in <config>/user-dirs.dirs, where
// <config> is `config_home`, else <home>/.config. A value must be quoted and
// either absolute or start with "$HOME/"; backslash escapes are undone; the
// last line for a name wins. "$HOME" alone (a disabled folder), unreadable
// files and other forms give nullopt.
std::optional<std::filesystem::path> xdg_user_dir(std::string_view name,
                                                  const XdgLocations& locations);

// The user's download folder (XDG_DOWNLOAD_DIR).
std::optional<std::filesystem::path> user_download_dir(const XdgLocations& locations);

}  // namespace velmora
