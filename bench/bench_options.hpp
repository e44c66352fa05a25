#pragma once

// The command line of velmora-bench:
//   velmora-bench --data-dir DIR --dest DIR [--segments N] [--limit BYTES_PER_S]
//                 [--global-limit BYTES_PER_S] [--progress-log FILE] [--no-hash]
//                 [--resume] URL...
//   velmora-bench --data-dir DIR --dest DIR --seed-history N
// Several URLs are added together in one step, as the window's batch adds
// them, and started in their order; --limit is the first one's own limit
// (that add and its start go one by one). --no-hash leaves the files'
// SHA-256 to the caller, so that a whole-process time holds no hashing.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmora::bench {

struct BenchOptions {
  std::filesystem::path data_dir;
  std::filesystem::path dest;
  std::optional<std::uint32_t> segments;
  // The first download's own limit.
  std::optional<std::uint64_t> limit;
  // The setting global_speed_limit, for every download without its own.
  std::optional<std::uint64_t> global_limit;
  // "<seconds since the add> <bytes downloaded>" per progress event.
  std::optional<std::filesystem::path> progress_log;
  bool resume = false;
  bool hash = true;
  // Fills the store with this many downloads and ends (no URL).
  std::optional<std::uint64_t> seed_history;
  std::vector<std::string> urls;  // none with --resume and --seed-history
};

struct OptionsOrError {
  std::optional<BenchOptions> options;
  std::string error;  // set when options is empty
};

OptionsOrError parse_bench_options(const std::vector<std::string>& args);

inline constexpr const char* bench_usage =
    "usage: velmora-bench --data-dir DIR --dest DIR [--segments N] [--limit BYTES_PER_S] "
    "[--global-limit BYTES_PER_S] [--progress-log FILE] [--no-hash] [--resume] URL...\n"
    "       velmora-bench --data-dir DIR --dest DIR --seed-history N";

}  // namespace velmora::bench
