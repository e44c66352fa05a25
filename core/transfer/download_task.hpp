#pragma once

// One start of an ordinary download, from its first status to the finished
// file: the task record the manager builds, and `run_download_task`, which
// consumes it on the calling thread.
//
// The road of one download:
//   status Downloading -> destination folder proven writable ->
//   scratch directory -> first DownloadProgress ->
//   (no segments yet) size probe and segment plan, saved and announced ->
//   progress reporter + segment workers with passes of retries ->
//   merge of the part files -> status Completed.
// A paused task ends quietly (the pause operation writes Paused); a
// cancelled one writes Cancelled; every failure writes Failed with the
// error's message, so a download is never left "downloading" with nothing
// running. A final status the store refuses is still announced (and
// logged): the next start-up repairs the row.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/net/http_client.hpp"
#include "core/runtime/broadcast.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/task.hpp"
#include "core/store/free_space.hpp"
#include "core/store/persistence.hpp"
#include "core/transfer/disk_room.hpp"
#include "core/transfer/download_signals.hpp"
#include "core/transfer/rate_limiter.hpp"
#include "core/transfer/scratch_dir_use.hpp"
#include "types/core_error.hpp"
#include "types/core_event.hpp"
#include "types/download.hpp"

namespace velmora {

inline constexpr const char* download_task_log_target = "velmora_core::engine::download_task";

struct DownloadTask {
  // The task's own copy; it changes status, error, size, final_url,
  // segments, downloaded and completed_at in it.
  Download download;
  std::filesystem::path scratch_dir;
  // Keeps `scratch_dir` from being removed under this download while it
  // runs; run_download_task takes it before the directory is made.
  std::shared_ptr<const ScratchDirUse> scratch_use{};
  std::optional<BasicCredentials> credentials{};
  HttpClient client;
  std::shared_ptr<RateLimiter> rate_limiter;
  std::shared_ptr<Persistence> db_pool;
  BroadcastSender<CoreEvent> event_sender;
  // Shared with the manager's registry entry, the workers and the reporter.
  std::shared_ptr<std::atomic<bool>> paused;
  std::shared_ptr<std::atomic<bool>> cancelled;
  // Bytes of the download on disk so far, over all segments.
  std::shared_ptr<std::atomic<std::uint64_t>> downloaded;
  std::uint32_t segment_count = 1;
  std::uint32_t max_retries = 0;
  std::uint32_t retry_delay_seconds = 0;

  // Whoever sets `paused` or `cancelled` wakes this too, so that a worker
  // waiting for rate-limiter tokens notices at once.
  std::shared_ptr<WakeSignal> wake = std::make_shared<WakeSignal>();
  // Raised before the merge; the manager ignores pause and resume from then on.
  std::shared_ptr<std::atomic<bool>> merging = std::make_shared<std::atomic<bool>>(false);
  // Test seam: runs once `merging` is raised, before the merge starts.
  std::function<void()> before_merge{};
  // See DownloadSignals::status_gate; shared with the registry entry.
  std::shared_ptr<std::mutex> status_gate = std::make_shared<std::mutex>();
  // Test seam: runs at the task's start, under the status gate, once the
  // task has found no pause or cancel and before it stores Downloading.
  std::function<void()> before_start_stored{};
  // Test seam: runs after each step of the merge, by name ("journal",
  // "moved", "appended", "released", "synced", "named", "placed", and
  // "completed" once Completed is stored); tests end the process there to
  // play a crash.
  std::function<void(std::string_view step)> after_merge_step{};
  // A finished file never replaces what appeared at its name meanwhile: it
  // takes the name this search gives (the record's own when free), chosen
  // and stored under the engine-wide name lock so that no add into the
  // folder takes the same name at that moment. Without a search a taken
  // name fails the merge.
  std::shared_ptr<std::mutex> name_lock = std::make_shared<std::mutex>();
  std::function<std::string(const Download&)> free_name{};
  // Asked whether the download fits, once its size is known and before the
  // merge.
  FreeSpaceQuery free_space = volume_free_space;
  // Appended parts are released once this many bytes wait (tests: 1, so
  // that every part is released on its own).
  std::uint64_t merge_release_bytes = merge_release_batch_bytes;
  // Raised by the segment phase when the server now has another version of
  // the file: the parts can never be completed and the plan is dropped.
  bool source_changed = false;
  // Raised by the segment phase when an answer showed another validator
  // than the bytes on disk: the download starts afresh, once per start.
  bool restart_afresh = false;
  // This start has begun the file afresh once already; a validator that
  // changes again is not believed (see KeptValidator).
  bool restarted_afresh = false;
  // The engine's shutdown: the task stops like a pause and writes nothing.
  std::stop_token stop{};
  // Measures the progress periods, the row-write intervals and the retry
  // delay; tests hand in a ManualClock.
  std::shared_ptr<MonotonicClock> clock = system_clock();
  // Threads of this start whose bodies have returned (segment workers, the
  // progress reporter). Freeing a thread is slow in a process with thousands
  // of them: it waits for locks the whole process shares. So they are joined
  // when the task ends, after its outcome is stored and announced, rather
  // than before the merge.
  std::vector<Task> ended_threads{};

  DownloadSignals signals() const { return {paused, cancelled, wake, merging, stop, status_gate}; }
};

// The pieces of a DownloadTask that do not depend on the download: handy
// for builders (the manager, tests).
struct DownloadTaskServices {
  HttpClient client;
  std::shared_ptr<Persistence> db_pool;
  BroadcastSender<CoreEvent> event_sender;
  std::shared_ptr<MonotonicClock> clock = system_clock();
};

// A task as the manager builds one: new flags and counter (the counter
// starts at the stored segments' sum, else the record's `downloaded`), an
// unlimited rate limiter unless `speed_limit` is above 0.
DownloadTask make_download_task(Download download, std::filesystem::path scratch_dir,
                                const DownloadTaskServices& services, std::uint32_t segment_count,
                                std::uint32_t max_retries, std::uint32_t retry_delay_seconds,
                                std::optional<std::uint64_t> speed_limit = std::nullopt);

// Runs the task to its end on the calling thread. Success after a
// completion, a pause, a cancel or a shutdown; the error that ended the
// task otherwise (Failed has then been written and announced when the
// store allowed it).
CoreStatus run_download_task(DownloadTask task);

// The task's status step: sets the record's status (clearing its error),
// writes it with no error text and announces DownloadStatusChanged. A
// failed write is returned and nothing is announced.
CoreStatus set_status(DownloadTask& task, DownloadStatus status);

// Saves the task's record. The fields the user may change while the download
// runs (its own speed limit, category, colour, queue) are taken from the
// stored row first, so the task's older copy never rolls them back.
// `completed`: the record of a finished download, written durably.
CoreStatus save_task_record(DownloadTask& task, bool completed = false);

// Sends an event; nobody listening is fine.
void send_core_event(const DownloadTask& task, CoreEvent event);

}  // namespace velmora
