#pragma once

// Fills a data directory's store with a long download history, for the
// start-up and add costs that grow with it (bench/run's history case).

#include <cstdint>
#include <cstdio>
#include <filesystem>

namespace velmora::bench {

// Stores `count` downloads into <data_dir>/downloads.db, all named into
// `dest`: nine in ten Completed without segments, one in ten Paused with
// eight segments each, created over the past years. One JSON line goes to
// `report`; the process exit code is returned.
int seed_history(const std::filesystem::path& data_dir, const std::filesystem::path& dest,
                 std::uint64_t count, std::FILE* report);

}  // namespace velmora::bench
