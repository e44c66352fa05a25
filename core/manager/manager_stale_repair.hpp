#pragma once

// The start-up repair of downloads the previous run left in the middle: a
// row still stored as Downloading has no task any more, so it becomes
// Paused and can be resumed from its part files.

#include <vector>

#include "core/store/persistence.hpp"
#include "types/core_error.hpp"
#include "types/download.hpp"

namespace velmora {

// Loads every download (newest first), stores Paused for each one found
// Downloading and returns the list as it was read. The first failed write
// ends the repair with its error; the downloads after it keep their status.
CoreResult<std::vector<Download>> reset_stale_downloads(Persistence& store);

}  // namespace velmora
