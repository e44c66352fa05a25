// What a crash between a merge's placing of the file and its clean-up
// left: the finished file's hidden merge name beside it (holding its disk
// space after the user deletes the file) or, the file's own name missing,
// the finished file under the hidden name alone.

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>

#include "core/manager/manager.hpp"
#include "core/manager/scratch_sweep.hpp"
#include "core/manager/unique_name.hpp"
#include "core/runtime/log.hpp"
#include "core/transfer/file_placement.hpp"
#include "core/transfer/part_files.hpp"

namespace velmora {
namespace {

// The two markers are cut off by their lengths, 1 and 5 characters, so a name of 42 characters
// leaves the 36 of a written-out UUID.
constexpr std::string_view kMergePrefix = ".";
constexpr std::string_view kMergeSuffix = ".vmrg";

std::shared_ptr<spdlog::logger> manager_log() {
  return log::logger(manager_log_target);
}

// The id in a hidden merge name ".<id>.vmrg".
std::optional<Uuid> merge_name_id(const std::string& name) {
  if (!name.starts_with(kMergePrefix) || !name.ends_with(kMergeSuffix)) return std::nullopt;
  // For the bare name ".vmrg" the count 5 - 1 - 5 wraps round to the largest size, and substr then
  // takes what follows the dot. The text "vmrg" goes to parse_uuid, which decides.
  const std::string text =
      name.substr(kMergePrefix.size(), name.size() - kMergePrefix.size() - kMergeSuffix.size());
  return parse_uuid(text);
}

// lstat does not follow links, so a symbolic link under the name is refused like a directory is. A
// failed lstat also counts as no file.
bool plain_file_at(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

void DownloadManager::settle_left_merges() {
  auto folders = pool_->destinations_with_status(DownloadStatus::Completed);
  if (!folders) {
    manager_log()->warn("Could not look for finished files left under a merge name: {}",
                        core_error_message(folders.error()));
    return;
  }
  for (const std::filesystem::path& folder : folders.value()) {
    std::error_code error;
    // The error_code overloads keep a folder that is gone or unreadable from throwing: its loop
    // ends and the next folder is tried. Subfolders are not entered.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
      const std::optional<Uuid> id = merge_name_id(it->path().filename().string());
      if (!id) continue;
      auto loaded = pool_->get_download(*id);
      if (!loaded || !loaded.value()) continue;
      Download download = std::move(*loaded.value());
      // The entry found supplies only the id. The path to act on is worked out from the stored
      // record, and that path is what gets checked and settled.
      const std::filesystem::path hidden = merge_file_path(download);
      // Only a Completed record vouches that the hidden file is whole; under any other status it
      // is left where it is.
      if (download.status != DownloadStatus::Completed || !plain_file_at(hidden)) continue;
      settle_left_merge(std::move(download));
    }
  }
}

void DownloadManager::settle_left_merge(Download download) {
  const std::filesystem::path hidden = merge_file_path(download);
  auto final_path = final_file_path(download);
  if (!final_path) return;  // a name no merge could have placed
  // With both names on one file, dropping the hidden one loses no data. Otherwise the file must
  // get its visible name first.
  if (same_file(hidden, final_path.value())) {
    manager_log()->info("Removing the merge name {} left beside the finished file {}",
                        display_path(hidden), display_path(final_path.value()));
  } else {
    // Placing may change download.filename, so the old name is kept to tell below whether
    // listeners need the new one.
    const std::string wanted = download.filename;
    const NameChoice choice{.name_lock = *name_mutex_,
                            .free_name =
                                [this](const Download& record) {
                                  // The record's own id is left out, or its stored name would
                                  // count as taken and the file would be renamed for no reason.
                                  return find_free_filename(*pool_, record.filename,
                                                            record.destination, record.id);
                                },
                            .save = [this, &download] { return pool_->save_download(download); }};
    // On failure the hidden name may be the file's only one, so this returns before the unlink and
    // a later call can try again.
    if (auto placed = place_without_replacing(hidden, download, choice); !placed) return;
    (void)sync_directory(download.destination);
    manager_log()->info("Placed the finished file {} left under the merge name {}",
                        display_path(download.destination / download.filename),
                        display_path(hidden));
    if (download.filename != wanted) send(events::DownloadUpdated{clone_download(download)});
  }
  ::unlink(hidden.c_str());
  sweep_scratch_files(temp_storage(), download, app_data_dir_);
}

}  // namespace velmora
