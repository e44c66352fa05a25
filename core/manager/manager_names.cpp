// Choosing the names new records are stored under.

#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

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

std::vector<CoreResult<Download>> DownloadManager::save_all_with_free_names(
    std::vector<Download> downloads) {
  std::vector<CoreResult<Download>> results;
  results.reserve(downloads.size());
  std::vector<Download> named;
  std::vector<std::size_t> named_at;
  {
    std::lock_guard names(*name_mutex_);
    // The names this batch chose so far, by folder: the store learns them
    // only at the commit, yet two entries must not take the same one.
    std::map<std::filesystem::path, std::set<std::string>> chosen;
    for (Download& download : downloads) {
      if (auto path = final_file_path(download); !path) {
        results.emplace_back(fail(std::move(path).error()));
        continue;
      }
      std::set<std::string>& in_folder = chosen[download.destination.lexically_normal()];
      const NameTaken taken = [&](const std::string& name) {
        if (in_folder.contains(name)) return true;
        auto stored = pool_->filename_taken(name, download.destination, std::nullopt);
        return stored.ok() && stored.value();
      };
      download.filename = find_free_filename_where(taken, download.filename, download.destination);
      if (options_.after_name_chosen) options_.after_name_chosen(download.filename);
      in_folder.insert(download.filename);
      named_at.push_back(results.size());
      results.emplace_back(Download{});
      named.push_back(std::move(download));
    }
    if (auto saved = pool_->save_downloads(named); !saved) {
      for (const std::size_t at : named_at) results[at] = fail(saved.error());
      return results;
    }
  }
  for (std::size_t i = 0; i < named.size(); ++i) results[named_at[i]] = std::move(named[i]);
  return results;
}

std::string DownloadManager::unique_filename(std::string_view name,
                                             const std::filesystem::path& destination,
                                             const std::optional<Uuid>& leave_out) const {
  return find_free_filename(*pool_, name, destination, leave_out);
}

}  // namespace velmora
