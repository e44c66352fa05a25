#pragma once

// The start-up repair of downloads the previous run left in the middle: a
// row still stored as Downloading has no task any more, so it becomes
// Paused and can be resumed from its part files.
//
// Only those rows are read: with a long history, loading every download and
// its segments to find the few interrupted ones made every start slow.

#include <cstdint>
#include <filesystem>
#include <functional>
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

// Where a download's part files are (the manager's scratch choice).
using ScratchDirOf = std::function<std::filesystem::path(const Download&)>;

// Stores Paused for each download found Downloading, newest first. Its
// counts become what the resume goes on from: each segment's the bytes its
// part file holds (the counts are stored only every few seconds, so after a
// quit or a kill they lag behind the parts), the download's their sum. A
// download without any part file (nothing written yet, or no scratch
// directory given) keeps the larger of its own count and its segments'. The
// first failed write ends the repair with its error; the downloads after it
// keep their status.
CoreResult<StaleRepair> reset_stale_downloads(Persistence& store,
                                              const ScratchDirOf& scratch_dir_of = {});

}  // namespace velmora
