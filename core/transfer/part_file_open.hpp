#pragma once

// Opening a part file in the shared scratch directory.

#include <filesystem>

namespace velmora {

// Opens (creating it when `flags` say so) a part file. A part that finds
// its scratch directory gone (removed from outside the engine; downloads
// keep it while one uses it) creates the directory again. A descriptor, or
// -1 with errno set.
int open_part_file(const std::filesystem::path& part_path, int flags);

}  // namespace velmora
