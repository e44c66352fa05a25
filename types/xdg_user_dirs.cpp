/*
 * Looks up a user's folder, such as the one for downloads, in the user-dirs.dirs file of the XDG
 * configuration directory. The environment is read first into an XdgLocations; the lookup then
 * depends only on that value and the file, so a caller can pass locations of its own. A missing
 * file, key or usable value gives nullopt, and no default folder is substituted.
 */
#include "types/xdg_user_dirs.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace velmora {

namespace {

std::string_view trim_blank(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

std::string shell_unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\') {
      if (++i < text.size()) out += text[i];
    } else {
      out += text[i];
    }
  }
  return out;
}

std::optional<std::filesystem::path> passwd_home() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf() gives -1 when the system states no limit, hence the fallback size.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // For a user without an entry getpwuid_r() can return 0 and leave the result null, so both are
  // tested.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
    return std::nullopt;
  }
  // pw_dir points into the local buffer; the path takes its own copy before that goes away.
  return std::filesystem::path(found->pw_dir);
}

}  // namespace

XdgLocations xdg_locations_from_environment() {
  XdgLocations locations;
  // An empty HOME counts as unset and falls back to the password database.
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    locations.home = std::filesystem::path(home);
  } else {
    locations.home = passwd_home();
  }
  // A relative XDG_CONFIG_HOME is ignored, and the lookup then uses .config under the home
  // directory.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
    locations.config_home = std::filesystem::path(config);
  }
  return locations;
}

std::optional<std::filesystem::path> xdg_user_dir(std::string_view name,
                                                  const XdgLocations& locations) {
  std::filesystem::path config;
  if (locations.config_home) {
    config = *locations.config_home;
  } else if (locations.home) {
    config = *locations.home / ".config";
  } else {
    return std::nullopt;
  }
  std::ifstream file(config / "user-dirs.dirs", std::ios::binary);
  if (!file) return std::nullopt;

  const std::string wanted_key = "XDG_" + std::string(name) + "_DIR";
  constexpr std::string_view home_prefix = "$HOME/";
  std::optional<std::filesystem::path> found;
  std::string line;
  while (std::getline(file, line)) {
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    // A commented-out line fails here too, since its key starts with "#".
    if (trim_blank(std::string_view(line).substr(0, equals)) != wanted_key) continue;
    std::string_view value = trim_blank(std::string_view(line).substr(equals + 1));
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    if (value.substr(0, home_prefix.size()) == home_prefix) {
      // The slash goes with the prefix, because appending an absolute path would replace the home
      // directory. "$HOME/Music" under /home/u gives /home/u/Music.
      value.remove_prefix(home_prefix.size());
      // "$HOME/" with nothing after it marks the folder as disabled.
      if (value.empty() || !locations.home) continue;
      found = *locations.home / shell_unescape(value);
    } else if (!value.empty() && value.front() == '/') {
      // A later usable line for the same key replaces an earlier one; other relative values are
      // passed over.
      found = std::filesystem::path(shell_unescape(value));
    }
  }
  return found;
}

std::optional<std::filesystem::path> user_download_dir(const XdgLocations& locations) {
  return xdg_user_dir("DOWNLOAD", locations);
}

}  // namespace velmora
