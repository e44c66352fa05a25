// Deleting a download: stop it, wait for its thread, remove its files, then
// its row. The row goes last and only once nothing of the download runs any
// more, so no late save of its task can bring it back.

#include <system_error>
#include <utility>

#include "core/core.hpp"
#include "core/manager/scratch_sweep.hpp"
#include "core/media/media_protocol.hpp"
#include "core/media/media_segments.hpp"
#include "core/runtime/log.hpp"
#include "core/runtime/os_error.hpp"
#include "core/transfer/part_files.hpp"

namespace velmora {

namespace {

void remove_finished_file(const std::filesystem::path& path) {
  const auto log = log::logger(manager_log_target);
  std::error_code error;
  if (!std::filesystem::exists(path, error)) {
    log->info("File not found for deletion: {}", display_path(path));
    return;
  }
  if (std::filesystem::remove(path, error)) {
    log->info("Deleted file: {}", display_path(path));
  } else {
    log->error("Failed to delete file {}: {}", display_path(path), os_error_message(error));
  }
}

void remove_media_scratch(const Download& record) {
  // The folder sits in the record's folder whatever its name holds.
  const std::filesystem::path scratch = media_scratch_dir(
      record.destination / std::filesystem::path(record.filename).filename(), record.id);
  std::error_code error;
  // A link planted at the name goes itself, never what it points to.
  std::filesystem::remove_all(scratch, error);
  if (error) {
    log::logger(manager_log_target)
        ->warn("Failed to delete the segments folder {}: {}", display_path(scratch),
               os_error_message(error));
  }
}

}  // namespace

CoreStatus Core::delete_download(const Uuid& id, bool delete_file) const {
  Persistence& store = *download_manager->pool();
  auto loaded = store.get_download(id);
  if (!loaded) return fail(std::move(loaded).error());
  const std::optional<Download>& record = loaded.value();

  // The finished file is a path below the record's folder only when its
  // name is one plain component; any other name is refused before anything
  // is stopped or removed.
  std::optional<std::filesystem::path> finished;
  if (record && delete_file && record->status == DownloadStatus::Completed) {
    auto path = final_file_path(*record);
    if (!path) return fail(std::move(path).error());
    finished = std::move(path).value();
  }

  // A stream's run is waited for like a transfer's thread, so nothing of it
  // writes into its scratch folder once that is removed.
  const TaskCompletion media_run = media_jobs->run_of(id);
  if (media_jobs->contains(id)) {
    if (auto cancelled = cancel_download(id); !cancelled) return cancelled;
  } else if (auto cancelled = download_manager->cancel_active_download(id); !cancelled) {
    return cancelled;
  }
  download_manager->download_thread(id).wait();
  media_run.wait();

  if (record) {
    if (finished) remove_finished_file(*finished);
    // A merge under way keeps its file under a hidden name of its own.
    std::error_code ignored;
    std::filesystem::remove(merge_file_path(*record), ignored);
    sweep_scratch_files(download_manager->temp_storage(), *record, data_dir());
    // A stream's segments sit in a folder of their own beside its file,
    // whatever its status: a cancelled stream keeps them for a retry, as a
    // transfer keeps its parts, until it is removed.
    if (is_streaming_url(record->url)) remove_media_scratch(*record);
  }

  if (auto deleted = store.delete_download_record(id); !deleted) return deleted;
  event_tx.send(events::DownloadRemoved{id});
  return Unit{};
}

}  // namespace velmora
