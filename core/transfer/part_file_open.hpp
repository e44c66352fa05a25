#pragma once

// Opening a part file in the shared scratch directory.

#include <filesystem>

namespace velmora {

// Opens (creating it when `flags` say so) a part file. The scratch
// directory is shared: a download that completes removes it once it is
// empty, which can happen between another download's creating it and
// opening its first part there. A part that finds its directory gone
// creates the directory again. A descriptor, or -1 with errno set.
int open_part_file(const std::filesystem::path& part_path, int flags);

}  // namespace velmora
