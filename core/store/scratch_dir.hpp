#pragma once

// Where a download's part files are written while it runs, and every place
// where earlier settings may have left them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/store/free_space.hpp"
#include "types/settings.hpp"

namespace velmora {

// Name of the shared scratch directory inside the application data directory.
inline constexpr const char* app_scratch_dir_name = "temp";
// Name of the scratch directory inside a download's destination folder.
inline constexpr const char* destination_scratch_dir_name = ".velmora-downloader-cache";

// Whether the settings name a custom scratch folder (a path, not empty).
bool has_custom_path(const TempStorageSettings& temp_storage);

// The scratch directory for one start of a download. Creates nothing and
// never fails: when the free space cannot be measured the data directory's
// "temp" is chosen.
std::filesystem::path choose_scratch_dir(const TempStorageSettings& temp_storage,
                                         const std::filesystem::path& destination,
                                         const std::filesystem::path& data_dir,
                                         std::optional<std::uint64_t> size,
                                         const FreeSpaceQuery& free_space = volume_free_space);

// The directories to sweep for a download's part files: the destination
// cache, the data directory's "temp", then any custom path, without an entry
// that repeats the one before it.
std::vector<std::filesystem::path> scratch_dir_candidates(const TempStorageSettings& temp_storage,
                                                          const std::filesystem::path& destination,
                                                          const std::filesystem::path& data_dir);

// Equal component by component: repeated or trailing separators and "."
// components after the first make no difference.
bool same_directory_path(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace velmora
