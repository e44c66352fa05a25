#include "core/transfer/download_task.hpp"

#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/runtime/log.hpp"
#include "core/store/status_writes.hpp"
#include "core/transfer/destination_check.hpp"
#include "core/transfer/disk_room.hpp"
#include "core/transfer/merge.hpp"
#include "core/transfer/merge_journal.hpp"
#include "core/transfer/part_files.hpp"
#include "core/transfer/segment_plan.hpp"
#include "core/transfer/segment_runs.hpp"
#include "core/transfer/whole_answer.hpp"

namespace velmora {
namespace {

CoreStatus set_paused_over_own_start(DownloadTask& task);

std::shared_ptr<spdlog::logger> task_log() {
  return log::logger(download_task_log_target);
}

// A final status is announced even when the store refuses it: whoever
// waits for the end learns of it, and the next start-up repairs the row
// (it sets every "downloading" row to Paused).
void write_and_announce_end(DownloadTask& task, DownloadStatus status,
                            std::optional<std::string> message) {
  Download& download = task.download;
  if (auto written = task.db_pool->update_status(download.id, status, message); !written) {
    task_log()->error("Failed to store the status {} of {}: {}", download_status_text(status),
                      download.filename, core_error_message(written.error()));
  }
  send_core_event(task, events::DownloadStatusChanged{download.id, status, std::move(message)});
}

// Failed with the error's message, written and announced; a login the
// server asked for is announced first so that the page can ask for one.
CoreStatus fail_download(DownloadTask& task, CoreError error) {
  Download& download = task.download;
  if (error.kind == CoreErrorKind::AuthenticationRequired) {
    task_log()->info("Download requires authentication for domain: {}", error.domain);
    send_core_event(task,
                    events::CredentialRequired{download.id, error.domain, error.url, error.status});
  }
  const std::string message = core_error_message(error);
  task_log()->error("Download failed: {} - {}", download.filename, message);
  download.status = DownloadStatus::Failed;
  download.error = message;
  write_and_announce_end(task, DownloadStatus::Failed, message);
  return fail(std::move(error));
}

// What the segments hold once their workers have stopped, stored as the
// row's count: the reporter stores it only every few seconds, and a row
// read after a restart would show what it last stored. The segments' own
// rows are stored by their workers as they stop.
void store_last_count(DownloadTask& task) {
  std::uint64_t held = 0;
  for (const Segment& segment : task.download.segments) held += segment.downloaded;
  if (auto written = task.db_pool->store_last_count(task.download.id, held, std::nullopt);
      !written) {
    task_log()->warn("Failed to store the count of {}: {}", task.download.filename,
                     core_error_message(written.error()));
  }
}

CoreStatus end_cancelled(DownloadTask& task) {
  task_log()->info("Download cancelled: {}", task.download.filename);
  task.download.status = DownloadStatus::Cancelled;
  task.download.error.reset();
  write_and_announce_end(task, DownloadStatus::Cancelled, std::nullopt);
  return Unit{};
}

// The outcome of a stopped or failed download. A pause writes no status:
// the pause operation has written and announced Paused. A shutdown writes
// none either; the next start-up finds the row and repairs it. Both, and a
// cancel, store the count the segments ended with.
CoreStatus settle(DownloadTask& task, CoreError error) {
  switch (error.kind) {
    case CoreErrorKind::DownloadCancelled:
      store_last_count(task);
      return end_cancelled(task);
    case CoreErrorKind::DownloadPaused:
      store_last_count(task);
      task_log()->info("Download paused: {}", task.download.filename);
      return Unit{};
    default:
      return fail_download(task, std::move(error));
  }
}

// A failure outside the segment phase (opening, probe, plan, merge,
// completion) must not leave the download "downloading" with nothing
// running: a stop asked for meanwhile wins, anything else fails it.
CoreStatus settle_outside_segments(DownloadTask& task, CoreError error) {
  if (task.cancelled->load()) return end_cancelled(task);
  if (task.paused->load() || task.stop.stop_requested()) {
    task_log()->info("Download paused: {}", task.download.filename);
    return Unit{};
  }
  return fail_download(task, std::move(error));
}

enum class Opening { go_on, ended };

// Everything before the segment phase, after the Downloading status.
CoreResult<Opening> open_download(DownloadTask& task) {
  Download& download = task.download;
  if (auto final_path = final_file_path(download); !final_path) {
    return fail(std::move(final_path).error());
  }
  if (auto writable = prepare_destination_folder(download.destination); !writable) {
    return fail(std::move(writable).error());
  }
  std::error_code error;
  std::filesystem::create_directories(task.scratch_dir, error);
  if (error) {
    task_log()->error("Failed to create scratch directory {}: {}", display_path(task.scratch_dir),
                      error.message());
    return fail(CoreError::io(error.message()));
  }
  send_core_event(task, events::DownloadProgress{download.id, task.downloaded->load(),
                                                 download.size, 0, std::nullopt});
  if (!download.segments.empty()) return Opening::go_on;

  task_log()->info("No segments found, initializing...");
  auto range_support = probe_size(task);
  if (!range_support) return fail(std::move(range_support).error());
  if (task.cancelled->load()) {
    if (auto written = set_status(task, DownloadStatus::Cancelled); !written) {
      return fail(std::move(written).error());
    }
    return Opening::ended;
  }
  if (task.paused->load()) {
    if (auto written = set_paused_over_own_start(task); !written) {
      return fail(std::move(written).error());
    }
    return Opening::ended;
  }
  if (task.stop.stop_requested()) return Opening::ended;

  download.segments = choose_segment_plan(download, range_support.value(), task.segment_count);
  // A fresh plan owes nothing to part files an earlier plan left under the
  // same names: their ranges may differ, so they must not be resumed.
  remove_segment_parts(task);
  // Nor to what a merge of an earlier plan left.
  remove_merge_journal(merge_journal_path(task.scratch_dir, download.id));
  std::error_code ignored;
  std::filesystem::remove(merge_file_path(download), ignored);
  if (auto saved = save_task_record(task); !saved) return fail(std::move(saved).error());
  send_core_event(task, events::DownloadUpdated{clone_download(download)});
  return Opening::go_on;
}

// The parts hold bytes of a version of the file the server no longer has:
// they can never be completed, so they go, and the next start (or this
// one, when it starts afresh) probes and plans the file anew instead of
// failing on the same change again.
void forget_plan(DownloadTask& task) {
  Download& download = task.download;
  task_log()->info("Dropping the parts of {}: the file changed on the server", download.filename);
  remove_part_files(task);
  download.segments.clear();
  download.size.reset();
  download.downloaded = 0;
  task.downloaded->store(0);
  if (auto saved = save_task_record(task); !saved) {
    task_log()->warn("Failed to store the dropped plan of {}: {}", download.filename,
                     core_error_message(saved.error()));
    return;
  }
  send_core_event(task, events::DownloadUpdated{clone_download(download)});
}

// Flags found set at the very start: the status says so, nothing else runs.
// The pause writes and announces Paused itself. The task puts Paused only
// over a Downloading (its own start's, written after that pause landed):
// any other row is newer than the pause. A resume since then that waits for
// a transfer slot has stored Queued, and Paused over it would drop that
// resume when the slot comes.
CoreStatus set_paused_over_own_start(DownloadTask& task) {
  static const std::vector<DownloadStatus> newer{
      DownloadStatus::Pending, DownloadStatus::Paused, DownloadStatus::Completed,
      DownloadStatus::Failed,  DownloadStatus::Queued, DownloadStatus::Cancelled,
      DownloadStatus::Deleted};
  task.download.status = DownloadStatus::Paused;
  task.download.error.reset();
  auto written = update_status_unless(*task.db_pool, task.download.id, DownloadStatus::Paused,
                                      std::nullopt, newer);
  if (!written) return fail(std::move(written).error());
  if (written.value()) {
    send_core_event(task, events::DownloadStatusChanged{task.download.id, DownloadStatus::Paused,
                                                        std::nullopt});
  }
  return Unit{};
}

std::optional<DownloadStatus> stop_status_at_start(const DownloadTask& task) {
  if (task.cancelled->load()) return DownloadStatus::Cancelled;
  if (task.paused->load()) return DownloadStatus::Paused;
  return std::nullopt;
}

}  // namespace

void send_core_event(const DownloadTask& task, CoreEvent event) {
  task.event_sender.send(std::move(event));
}

CoreStatus set_status(DownloadTask& task, DownloadStatus status) {
  Download& download = task.download;
  download.status = status;
  download.error.reset();
  if (auto written = task.db_pool->update_status(download.id, status, std::nullopt); !written) {
    return written;
  }
  send_core_event(task, events::DownloadStatusChanged{download.id, status, std::nullopt});
  return Unit{};
}

CoreStatus save_task_record(DownloadTask& task, bool completed) {
  Download& download = task.download;
  auto stored = task.db_pool->get_download(download.id);
  if (!stored) return fail(std::move(stored).error());
  if (const auto& row = stored.value()) {
    download.speed_limit = row->speed_limit;
    download.category_id = row->category_id;
    download.color = row->color;
    download.queue_id = row->queue_id;
  }
  // Before the completion the stored status stays: a pause or a resume may
  // have been stored since this task's Downloading.
  return completed ? task.db_pool->save_completed_download(download)
                   : task.db_pool->save_download_keeping_status(download);
}

CoreStatus run_download_task(DownloadTask task) {
  task_log()->info("Starting download task for {}: {} with segment_count={}",
                   uuid_text(task.download.id), task.download.filename, task.segment_count);
  if (!task.scratch_use) task.scratch_use = std::make_shared<const ScratchDirUse>(task.scratch_dir);
  {
    const std::lock_guard gate(*task.status_gate);
    if (const auto stopped = stop_status_at_start(task)) {
      return *stopped == DownloadStatus::Paused ? set_paused_over_own_start(task)
                                                : set_status(task, *stopped);
    }
    if (task.before_start_stored) task.before_start_stored();
    if (auto written = set_status(task, DownloadStatus::Downloading); !written) return written;
  }

  while (true) {
    auto opening = open_download(task);
    if (!opening) return settle_outside_segments(task, std::move(opening).error());
    if (opening.value() == Opening::ended) return Unit{};

    // A merge begun before has released parts already: it goes on, and the
    // parts it took are not fetched again.
    if (prepare_merge_resume(task.download, task.scratch_dir)) break;
    if (auto room = check_room_for_download(task.download, task.scratch_dir,
                                            task.downloaded->load(), task.free_space);
        !room) {
      return settle_outside_segments(task, std::move(room).error());
    }
    auto phase = run_segments(task);
    if (phase) break;
    if (task.restart_afresh && !task.restarted_afresh) {
      // Once per start: a server whose validators vary between requests
      // would otherwise restart for ever (see KeptValidator).
      task_log()->warn("The file {} changed on the server during the download: starting afresh",
                       task.download.filename);
      forget_plan(task);
      task.restart_afresh = false;
      task.restarted_afresh = true;
      continue;
    }
    if (task.source_changed || task.restart_afresh) forget_plan(task);
    return settle(task, std::move(phase).error());
  }
  task_log()->info("All segments complete, merging...");
  task.merging->store(true);
  if (task.before_merge) task.before_merge();

  auto lengths = merge_segments(task);
  if (!lengths) return settle_outside_segments(task, std::move(lengths).error());
  if (auto completed = complete_download(task, lengths.value()); !completed) {
    return settle_outside_segments(task, std::move(completed).error());
  }
  return Unit{};
}

DownloadTask make_download_task(Download download, std::filesystem::path scratch_dir,
                                const DownloadTaskServices& services, std::uint32_t segment_count,
                                std::uint32_t max_retries, std::uint32_t retry_delay_seconds,
                                std::optional<std::uint64_t> speed_limit) {
  std::uint64_t stored = 0;
  for (const Segment& segment : download.segments) stored += segment.downloaded;
  const std::uint64_t start = stored > 0 ? stored : download.downloaded;

  DownloadTask task{
      .download = std::move(download),
      .scratch_dir = std::move(scratch_dir),
      .credentials = std::nullopt,
      .client = services.client,
      .rate_limiter = speed_limit && *speed_limit > 0 ? new_rate_limiter(*speed_limit)
                                                      : new_unlimited_rate_limiter(),
      .db_pool = services.db_pool,
      .event_sender = services.event_sender,
      .paused = std::make_shared<std::atomic<bool>>(false),
      .cancelled = std::make_shared<std::atomic<bool>>(false),
      .downloaded = std::make_shared<std::atomic<std::uint64_t>>(start),
      .segment_count = segment_count,
      .max_retries = max_retries,
      .retry_delay_seconds = retry_delay_seconds,
  };
  task.clock = services.clock;
  return task;
}

}  // namespace velmora
