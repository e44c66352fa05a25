// Laying the values the page probed over a record the engine has just
// stored, under the same name lock as every other naming of a record.

#include <mutex>
#include <utility>

#include "core/manager/manager.hpp"
#include "core/manager/unique_name.hpp"

namespace velmora {

CoreResult<bool> DownloadManager::save_with_wanted_name(Download& download,
                                                        const std::optional<std::string>& wanted,
                                                        bool other_changes) {
  std::lock_guard names(*name_mutex_);
  bool changed = other_changes;
  if (wanted) {
    std::string free = find_free_filename(*pool_, *wanted, download.destination, download.id);
    if (free != download.filename) {
      download.filename = std::move(free);
      changed = true;
    }
  }
  if (!changed) return false;
  if (auto saved = pool_->save_download(download); !saved) return fail(std::move(saved).error());
  return true;
}

}  // namespace velmora
