#include "core/manager/manager_stale_repair.hpp"

#include <algorithm>
#include <utility>

#include "core/manager/manager.hpp"
#include "core/runtime/log.hpp"

namespace velmora {

CoreResult<StaleRepair> reset_stale_downloads(Persistence& store) {
  auto stored = store.count_downloads();
  if (!stored) return fail(std::move(stored).error());
  auto interrupted = store.get_downloads_with_status(DownloadStatus::Downloading);
  if (!interrupted) return fail(std::move(interrupted).error());
  StaleRepair repair{*stored, std::move(interrupted).value()};

  const auto log = log::logger(manager_log_target);
  log->info("Loaded {} downloads from database", repair.stored);
  for (const Download& download : repair.repaired) {
    log->debug("Resetting stale Downloading → Paused: {}", download.filename);
    if (auto written = store.update_status(download.id, DownloadStatus::Paused, std::nullopt);
        !written) {
      return fail(std::move(written).error());
    }
    // The download's own count is stored every 5 s, its segments' every 2 s:
    // after a kill the segments know of more bytes kept, and the row would
    // otherwise read less than the resume goes on from.
    std::uint64_t kept = 0;
    for (const Segment& segment : download.segments) kept += segment.downloaded;
    if (kept > download.downloaded) {
      if (auto written = store.update_downloaded(download.id, kept); !written) {
        return fail(std::move(written).error());
      }
    }
  }
  return repair;
}

}  // namespace velmora
