#pragma once

// The folders downloads are saved into. Every folder the user types or a
// caller sends names one absolute place: a relative one would put the files
// wherever the program's process happened to start.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "types/core_error.hpp"

namespace velmora {

struct Settings;

// The folder used when the user has named none: the user's download folder
// joined with "Velmora Downloader", else <home>/Downloads/Velmora Downloader
// (a fresh home without user-dirs.dirs). nullopt only without a home.
std::optional<std::filesystem::path> fallback_download_folder(
    const std::optional<std::filesystem::path>& user_download_folder,
    const std::optional<std::filesystem::path>& home);

// A typed or sent folder without the white space at its ends: a space
// typed or pasted after the last letter would otherwise name another
// folder, one whose name ends in an invisible space.
std::string_view typed_folder_text(std::string_view text);

// A typed or sent folder, its ends' white space left out, as the absolute
// folder it names: "~" and "~/..."
// stand for the home folder, an absolute path stays as given. Any other
// text (".", "folder/x", the empty text) is refused with
// relative_folder_error().
CoreResult<std::string> absolute_folder(std::string_view text,
                                        const std::optional<std::filesystem::path>& home);
// The same under the process's home folder.
CoreResult<std::string> absolute_folder(std::string_view text);

// The folder an add is given, as absolute_folder() names it; nullopt for
// the empty (or blank) text, which stands for the default download folder (read by
// the caller only then).
CoreResult<std::optional<std::string>> given_folder(std::string_view text);

// InvalidOperation "Not a full folder path (start it with / or ~/): {text}".
// The page knows this text and says it in its own language.
CoreError relative_folder_error(std::string_view text);

// Settings read back from the store or an imported file: a default folder
// with "~" becomes the home folder's, a relative one (the "." older versions
// stored for a user without a download folder) becomes the fallback folder.
void settle_stored_download_folder(Settings& settings);

}  // namespace velmora
