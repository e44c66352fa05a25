/*
 * Turns folder text into an absolute path by rules on the text alone, without asking whether the
 * folder exists. The text is trimmed, then kept if it starts with "/" or joined to the home folder
 * if it is "~" or starts with "~/"; anything else is refused. Stored settings go through the same
 * rules, with a computed fallback where they refuse.
 */
#include "types/download_folder.hpp"

#include <fmt/format.h>

#include "types/settings.hpp"
#include "types/xdg_user_dirs.hpp"

namespace velmora {

namespace {

bool names_home(std::string_view text) {
  return text == "~" || text.substr(0, 2) == "~/";
}

constexpr std::string_view blank = " \t\n\r\f\v";

}  // namespace

std::optional<std::filesystem::path> fallback_download_folder(
    const std::optional<std::filesystem::path>& user_download_folder,
    const std::optional<std::filesystem::path>& home) {
  if (user_download_folder) return *user_download_folder / default_download_folder_name;
  if (home && home->is_absolute()) return *home / "Downloads" / default_download_folder_name;
  return std::nullopt;
}

CoreError relative_folder_error(std::string_view text) {
  return CoreError::invalid_operation(
      fmt::format("Not a full folder path (start it with / or ~/): {}", text));
}

// The result is a view into `text` and lives no longer than it. "  ~/a " has its first kept
// character at 2 and its last at 4, so 4 - 2 + 1 = 3 characters remain.
std::string_view typed_folder_text(std::string_view text) {
  const auto first = text.find_first_not_of(blank);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blank) - first + 1);
}

CoreResult<std::string> absolute_folder(std::string_view text,
                                        const std::optional<std::filesystem::path>& home) {
  text = typed_folder_text(text);
  if (!text.empty() && text.front() == '/') return std::string(text);
  if (names_home(text) && home && home->is_absolute()) {
    // Trailing slashes go because the rest of `text` brings its own: home "/home/u/" with "~/x"
    // gives "/home/u/x".
    std::string folder = home->string();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // With "/" as home, "~/x" becomes "/x" and not "//x"; a bare "~" leaves nothing, which the
    // return turns back into "/".
    if (folder == "/") folder.clear();
    folder += text.substr(1);
    return folder.empty() ? std::string("/") : folder;
  }
  return fail(relative_folder_error(text));
}

CoreResult<std::string> absolute_folder(std::string_view text) {
  return absolute_folder(text, xdg_locations_from_environment().home);
}

CoreResult<std::optional<std::string>> given_folder(std::string_view text) {
  // Blank text must be caught first, since absolute_folder() would refuse it.
  if (typed_folder_text(text).empty()) return std::optional<std::string>{};
  auto folder = absolute_folder(text);
  if (!folder) return fail(std::move(folder).error());
  return std::optional<std::string>{std::move(folder).value()};
}

void settle_stored_download_folder(Settings& settings) {
  const XdgLocations where = xdg_locations_from_environment();
  if (auto folder = absolute_folder(settings.default_download_path, where.home)) {
    settings.default_download_path = std::move(folder).value();
    return;
  }
  // Reached for relative or blank text and for "~" without an absolute home. With no fallback
  // either, the stored text stays as it was.
  if (auto fallback = fallback_download_folder(user_download_dir(where), where.home)) {
    settings.default_download_path = fallback->string();
  }
}

}  // namespace velmora
