// Choosing the names new records are stored under.

#include <mutex>
#include <utility>

#include "core/manager/manager.hpp"
#include "core/manager/unique_name.hpp"
#include "core/transfer/part_files.hpp"

namespace velmora {

CoreResult<Download> DownloadManager::save_with_free_name(Download download,
                                                          const std::optional<Uuid>& leave_out) {
  // The name becomes a path below the destination: it must be one plain
  // component before anything is looked up or stored under it.
  if (auto path = final_file_path(download); !path) return fail(std::move(path).error());
  // The search reserves nothing; only holding one lock across the search
  // and the save keeps two adds into one folder from taking the same name.
  std::lock_guard names(*name_mutex_);
  download.filename =
      find_free_filename(*pool_, download.filename, download.destination, leave_out);
  if (options_.after_name_chosen) options_.after_name_chosen(download.filename);
  if (auto saved = pool_->save_download(download); !saved) return fail(std::move(saved).error());
  return download;
}

std::string DownloadManager::unique_filename(std::string_view name,
                                             const std::filesystem::path& destination,
                                             const std::optional<Uuid>& leave_out) const {
  return find_free_filename(*pool_, name, destination, leave_out);
}

}  // namespace velmora
