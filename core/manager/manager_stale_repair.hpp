#pragma once

// The start-up repair of downloads the previous run left in the middle: a
// row still stored as Downloading has no task any more, so it becomes
// Paused and can be resumed from its part files.
//
// Only those rows are read: with a long history, loading every download and
// its segments to find the few interrupted ones made every start slow.

#include <cstdint>
#include <vector>

#include "core/store/persistence.hpp"
#include "types/core_error.hpp"
#include "types/download.hpp"

namespace velmora {

struct StaleRepair {
  // Every stored download, in any status.
  std::uint64_t stored = 0;
  // The downloads found Downloading (newest first), as they were read.
  std::vector<Download> repaired;
};

// Stores Paused for each download found Downloading, newest first, with its
// downloaded count raised to what its segments hold when that is more. The
// first failed write ends the repair with its error; the downloads after it
// keep their status.
CoreResult<StaleRepair> reset_stale_downloads(Persistence& store);

}  // namespace velmora
