/*
 * Makes the desktop entry for starting at login match a setting, by writing or removing one file
 * under a given configuration folder. The text is written to a temporary file beside the entry and
 * then renamed over it, so a session reading the folder does not meet a half-written entry.
 * Filesystem failures come back as messages with the path concerned.
 */
#include "apps/desktop/host/autostart_entry.hpp"

#include <cstdlib>
#include <fstream>

#include <fmt/format.h>

namespace velmora {

std::filesystem::path autostart_entry_path(const std::filesystem::path& config_home) {
  return config_home / "autostart" / "com.velmora.downloader.desktop";
}

std::optional<std::filesystem::path> user_config_home() {
  // A relative or empty value is not absolute and is passed over in favour of HOME.
  if (const char* value = std::getenv("XDG_CONFIG_HOME");
      value != nullptr && std::filesystem::path(value).is_absolute()) {
    return std::filesystem::path(value);
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::filesystem::path(home) / ".config";
  }
  return std::nullopt;
}

std::string desktop_exec_argument(std::string_view path) {
  std::string quoted = "\"";
  for (const char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') {
      // The quoting's backslash, then the character; each backslash is
      // escaped once more for the string value.
      quoted += "\\\\";
      // A '$' becomes two backslashes and '$', a backslash becomes four: reading the string value
      // halves them, and undoing the quotes removes the last one.
      quoted += c == '\\' ? std::string("\\\\") : std::string(1, c);
      continue;
    }
    if (c == '%') {
      // A single "%" would start a field code in Exec.
      quoted += "%%";
      continue;
    }
    quoted += c;
  }
  return quoted + "\"";
}

Status<std::string> apply_autostart(bool start_on_boot, const std::filesystem::path& config_home,
                                    const std::filesystem::path& executable) {
  const auto entry = autostart_entry_path(config_home);
  std::error_code error;
  if (!start_on_boot) {
    // Removing an entry that does not exist sets no error, so switching off twice succeeds.
    std::filesystem::remove(entry, error);
    if (error) return fail(fmt::format("Cannot remove {}: {}", entry.string(), error.message()));
    return Unit{};
  }
  std::filesystem::create_directories(entry.parent_path(), error);
  if (error) {
    return fail(fmt::format("Cannot create {}: {}", entry.parent_path().string(), error.message()));
  }
  const std::string text = fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Velmora Downloader\n"
      "Exec={}\n"
      "Icon=com.velmora.downloader\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n",
      desktop_exec_argument(executable.string()));
  const auto temporary = entry.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << text;
    // Buffered text may fail to reach the disk only here, and a failed open shows here too.
    // Leaving the block closes the file before the rename.
    if (!out.flush()) return fail(fmt::format("Cannot write {}", entry.string()));
  }
  std::filesystem::rename(temporary, entry, error);
  if (error) return fail(fmt::format("Cannot write {}: {}", entry.string(), error.message()));
  return Unit{};
}

}  // namespace velmora
