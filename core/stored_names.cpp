/*
 * Gives stored downloads whose names need cleaning a new name, first in the row and then on disk.
 * The start-up pass collects the ids, loads each record and hands it to store_cleaned_name, which
 * picks the name, saves it and moves the download's own file. The row goes first, so a file that
 * cannot be moved costs only a log line, and a record that fails does not stop the ones after it.
 */
#include "core/stored_names.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <utility>

#include "core/media/media_names.hpp"
#include "core/media/media_protocol.hpp"
#include "core/runtime/log.hpp"
#include "core/transfer/filename.hpp"
#include "core/transfer/part_files.hpp"
#include "types/url.hpp"

namespace velmora {

namespace {

// Streams are tested first because their names are made by the media rules; an address that does
// not parse ends as "download".
std::string address_name(const std::string& address) {
  if (is_streaming_url(address)) return media_file_name(std::nullopt, std::nullopt, "", address);
  const std::optional<Url> url = Url::parse(address);
  return url ? address_file_name(*url) : std::string("download");
}

// The download's file under the old name moves to the new one: a finished
// download's, or one a merge placed there just before a crash (the same file
// as its hidden merge name or its first part), which the next start
// completes.
void move_own_file(const DownloadManager& manager, const Download& before, const Download& after) {
  const auto from = final_file_path(before);
  const auto to = final_file_path(after);
  if (!from || !to) return;
  struct stat info {};
  // lstat looks at the entry itself, so a symbolic link under the old name is not followed.
  if (::lstat(from->c_str(), &info) != 0) return;
  const bool placed_by_merge =
      same_file(*from, merge_file_path(before)) ||
      (!before.segments.empty() &&
       same_file(*from, part_file_path(manager.scratch_dir_for(before), before.id,
                                       before.segments.front().index)));
  // For an unfinished download, a file under this name that is neither its merge file nor its
  // first part may belong to someone else and stays where it is.
  if (before.status != DownloadStatus::Completed && !placed_by_merge) return;
  if (const int error = move_no_replace(*from, *to); error != 0) {
    log::logger(manager_log_target)
        ->warn("[{}] Could not move the file to its cleaned name '{}': {}", uuid_text(after.id),
               after.filename, os_error_text(error));
  }
}

}  // namespace

std::optional<std::string> cleaned_record_name(const Download& record) {
  if (!needs_name_cleaning(record.filename)) return std::nullopt;
  if (std::optional<std::string> clean = sanitize_filename(record.filename)) return clean;
  return address_name(record.url);
}

CoreResult<bool> store_cleaned_name(DownloadManager& manager, Download& record) {
  std::optional<std::string> clean = cleaned_record_name(record);
  if (!clean) return false;
  // Taken before the name changes: it restores the record when the save fails and tells
  // move_own_file the old path.
  const Download before = clone_download(record);
  record.filename = std::move(*clean);
  const Uuid id = record.id;
  auto saved = manager.save_with_free_name(clone_download(record), id);
  if (!saved) {
    record.filename = before.filename;
    return fail(std::move(saved).error());
  }
  // The saved name can differ from the one asked for, since the save picks a free one; the move
  // below must use it.
  record.filename = saved->filename;
  log::logger(manager_log_target)
      ->info("[{}] Stored file name cleaned to '{}'", uuid_text(id), record.filename);
  move_own_file(manager, before, record);
  return true;
}

void clean_stored_names(DownloadManager& manager) {
  const auto log = log::logger(manager_log_target);
  auto ids = manager.pool()->ids_named_where(needs_name_cleaning);
  if (!ids) {
    log->warn("Could not read the stored file names: {}", core_error_message(ids.error()));
    return;
  }
  for (const Uuid& id : ids.value()) {
    auto loaded = manager.pool()->get_download(id);
    // Covers both a failed read and a row that is gone since the ids were listed.
    if (!loaded || !loaded.value()) {
      log->warn("[{}] Could not read the download to clean its file name: {}", uuid_text(id),
                loaded ? "no such row" : core_error_message(loaded.error()));
      continue;
    }
    Download record = std::move(*loaded.value());
    if (auto cleaned = store_cleaned_name(manager, record); !cleaned) {
      log->warn("[{}] Could not store the cleaned file name: {}", uuid_text(id),
                core_error_message(cleaned.error()));
    }
  }
}

}  // namespace velmora
