#pragma once

// Where the program keeps its data: the user's data directory joined with
// the application identifier.

#include <filesystem>
#include <optional>
#include <string>

#include "types/result.hpp"

namespace velmora {

inline constexpr const char* app_identifier = "com.velmora.downloader";
inline constexpr const char* no_data_dir_message = "Failed to get app data directory";

// XDG_DATA_HOME when set, non-empty and absolute, else <home>/.local/share;
// then joined with the identifier. Fails with "Failed to get app data
// directory" when neither gives a directory.
Result<std::filesystem::path, std::string> app_data_dir(
    const std::optional<std::string>& xdg_data_home, const std::optional<std::string>& home);

// The same from the process environment (the home from $HOME, else the
// password database).
Result<std::filesystem::path, std::string> app_data_dir_from_environment();

}  // namespace velmora
