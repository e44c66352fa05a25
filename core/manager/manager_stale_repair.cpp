#include "core/manager/manager_stale_repair.hpp"

#include <utility>

#include "core/manager/manager.hpp"
#include "core/runtime/log.hpp"

namespace velmora {

CoreResult<std::vector<Download>> reset_stale_downloads(Persistence& store) {
  auto loaded = store.get_all_downloads();
  if (!loaded) return fail(std::move(loaded).error());
  std::vector<Download> downloads = std::move(loaded).value();
  const auto log = log::logger(manager_log_target);
  log->info("Loaded {} downloads from database", downloads.size());
  for (const Download& download : downloads) {
    if (download.status != DownloadStatus::Downloading) continue;
    log->debug("Resetting stale Downloading → Paused: {}", download.filename);
    if (auto written = store.update_status(download.id, DownloadStatus::Paused, std::nullopt);
        !written) {
      return fail(std::move(written).error());
    }
  }
  return downloads;
}

}  // namespace velmora
