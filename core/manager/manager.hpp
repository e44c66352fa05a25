#pragma once

// The download manager: the registry of running ordinary downloads and the
// operations that start and steer them. Streaming downloads never enter it
// (they are media jobs).
//
// Each start runs on a thread of its own: a wrapper that runs the download
// task and, when the task has returned, settles the registry entry. Entries
// carry a generation, so a wrapper only ever settles the entry it was
// registered with:
//
//   start_download ──► entry (generation g) ──► wrapper runs the task
//        ▲                   │ cancel: the entry leaves `active` at once and
//        │                   ▼ waits in `stopping` until its task has ended
//   a start of an id still stopping is deferred; the wrapper of g runs it on
//   its own thread once its task has returned, so two tasks never write the
//   same part files and nobody waits for a task while holding the lock.
//
// A resume can clear the pause flag after the task has already decided to
// stop. The wrapper then sees a task that ended paused while nobody wants it
// paused any more, and runs the download again from its stored state rather
// than leave it stored as Downloading with nothing running.
//
// The status writes of pause, resume and cancel for a running download are
// made under the registry lock and never replace a final status (Completed,
// Failed) that the task stored meanwhile; their event is sent only when the
// write took effect. The task itself writes and sends nothing on a pause.
//
// Lock order: the registry lock, then (inside it) the scratch-settings lock,
// the client lock, a rate limiter's mutex, the store's pool and the event
// channel; never the other way round. The name lock is taken alone, around
// a store read and write.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/manager/active_download.hpp"
#include "core/manager/transfer_slots.hpp"
#include "core/net/http_client.hpp"
#include "core/runtime/broadcast.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/task.hpp"
#include "core/store/free_space.hpp"
#include "core/store/persistence.hpp"
#include "core/transfer/rate_limiter.hpp"
#include "types/core_error.hpp"
#include "types/core_event.hpp"
#include "types/download.hpp"
#include "types/settings.hpp"
#include "types/uuid.hpp"

namespace velmora {

inline constexpr const char* manager_log_target = "velmora_core::engine::manager";

// The stored statuses of many downloads read in one query, and the count of
// the registry's stops when they were read (see read_statuses()).
struct StatusSnapshot {
  std::uint64_t stops = 0;
  std::map<Uuid, DownloadStatus> statuses;
};

// How one start of a download runs, besides its record.
struct DownloadStart {
  // Bytes per second, the download's own or its queue's; 0: unlimited;
  // absent: charged to the global bucket.
  std::optional<std::uint64_t> speed_limit{};
  std::optional<BasicCredentials> credentials{};
  std::uint32_t segment_count = 1;
  std::uint32_t max_retries = 0;
  std::uint32_t retry_delay_seconds = 0;
  // Set by a start that chose the download by the status it read a moment
  // earlier (a queue start, the queue advance, a slot handed to a waiter):
  // it runs only while the stored status is still one of these, checked
  // under the registry lock, where a task that ended has stored its outcome
  // already. The user's own resume passes every status but Completed.
  // Empty: any status (a retry).
  std::vector<DownloadStatus> only_from{};
  // Statuses read for many starts at once (a batch's): the check of
  // `only_from` takes the status from here instead of reading the row,
  // as long as no stop has been registered since they were read.
  std::shared_ptr<const StatusSnapshot> known_statuses{};
};

// Whether `status` allows a start that chose by `only_from` (empty: any).
bool start_allowed_from(DownloadStatus status, const std::vector<DownloadStatus>& only_from);

struct DownloadManagerOptions {
  // Handed to every task and rate limiter.
  std::shared_ptr<MonotonicClock> clock = system_clock();
  FreeSpaceQuery free_space = volume_free_space;
  // Test seams. Runs on a download's thread once its task has returned and
  // before the registry is settled.
  std::function<void(const Uuid& id)> after_task_returned;
  // Runs on a download's thread once its segments are all on disk, before
  // the merge.
  std::function<void(const Uuid& id)> before_merge;
  // Runs on a download's thread as its task starts, once it has found no
  // pause, before it stores Downloading; it holds the download's status
  // gate, so a pause from another thread waits for it.
  std::function<void(const Uuid& id)> before_start_stored;
  // Runs on a download's thread after each step of its merge (the crash
  // tests end the process there).
  std::function<void(const Uuid& id, std::string_view step)> after_merge_step;
  // Bytes of appended parts a merge lets wait before it releases them;
  // unset: the engine's batch.
  std::optional<std::uint64_t> merge_release_bytes;
  // Runs inside the name lock, between choosing a free name and saving it.
  std::function<void(const std::string& name)> after_name_chosen;
  // Runs on the thread of a start that found every transfer slot taken,
  // once it waits and before it stores and announces Queued.
  std::function<void(const Uuid& id)> before_wait_stored;
};

// The client of `proxy`'s choice. A choice that cannot be used is logged at
// WARN and the environment's proxies are used instead; only a client that
// cannot be built at all is an error.
CoreResult<HttpClient> build_client_for(const ProxySettings& proxy);

class DownloadManager : public std::enable_shared_from_this<DownloadManager> {
  struct PrivateTag {};

 public:
  // An empty registry and the scratch choice "auto".
  static std::shared_ptr<DownloadManager> create(std::filesystem::path app_data_dir,
                                                 std::shared_ptr<Persistence> pool,
                                                 BroadcastSender<CoreEvent> event_tx,
                                                 HttpClient client,
                                                 DownloadManagerOptions options = {});

  DownloadManager(PrivateTag, std::filesystem::path app_data_dir, std::shared_ptr<Persistence> pool,
                  BroadcastSender<CoreEvent> event_tx, HttpClient client,
                  DownloadManagerOptions options);
  DownloadManager(const DownloadManager&) = delete;
  DownloadManager& operator=(const DownloadManager&) = delete;
  // Stops and joins every download thread (see shutdown()).
  ~DownloadManager();

  const std::filesystem::path& app_data_dir() const { return app_data_dir_; }
  const std::shared_ptr<Persistence>& pool() const { return pool_; }
  const BroadcastSender<CoreEvent>& event_tx() const { return event_tx_; }

  // ---- The shared HTTP client --------------------------------------------

  // The client for new requests; transfers already running keep theirs.
  HttpClient client() const;
  void set_client(HttpClient client);
  // Replaces the client with build_client_for(proxy); on an error the
  // current client stays.
  CoreStatus rebuild_client(const ProxySettings& proxy);

  // ---- The scratch-storage copy ------------------------------------------

  void set_manager_settings(TempStorageSettings temp_storage);
  TempStorageSettings temp_storage() const;
  // Where a start of `download` puts its part files: a candidate directory
  // that already holds its part files, else the current choice.
  std::filesystem::path scratch_dir_for(const Download& download) const;

  // ---- Engine-wide limits ---------------------------------------------------

  // The rate of the one bucket every download without a limit of its own
  // (neither its own nor its queue's) is charged to; absent or 0: none.
  // Running downloads feel a change at once.
  void set_global_speed_limit(std::optional<std::uint64_t> bytes_per_sec);
  const std::shared_ptr<RateLimiter>& global_rate_limiter() const { return global_limiter_; }
  // The cap on downloads that transfer at once, streams included. Starts
  // take their slot before they reach start_download (which does not look
  // at it); a running download that holds one gives it back here when its
  // task has ended, also after a pause or a cancel: until then its
  // connections may still be open.
  TransferSlots& slots() const { return *slots_; }
  // The test seam of the options, for the start that waits.
  void before_wait_stored(const Uuid& id) const {
    if (options_.before_wait_stored) options_.before_wait_stored(id);
  }
  // A new bucket for one start: `speed_limit` (0: unlimited) when it is
  // present, else one charged to the global bucket.
  std::shared_ptr<RateLimiter> rate_limiter_for(std::optional<std::uint64_t> speed_limit) const;

  // ---- Starting and steering ----------------------------------------------

  // Registers the download and spawns its task; returns without waiting for
  // the transfer. An id already running: WARN and success. An id whose
  // previous task is still stopping: the start is deferred until that task
  // has ended, and success. A record whose file name is not one plain path
  // component: InvalidOperation, nothing started.
  CoreStatus start_download(Download download, DownloadStart start);
  // start_download for a start that chose the download by status
  // (`start.only_from`): false, starting nothing, when the stored status has
  // moved on since (it completed, or another start runs it).
  CoreResult<bool> start_chosen_download(Download download, DownloadStart start);
  // The stored statuses of `ids` in one query, for starts made one after
  // another (a batch's): each hands them on in its DownloadStart and skips
  // the read of its own row, as long as no pause, cancel or ended run has
  // been registered since. A thousand starts then wait for the store's
  // pool ten times, not a thousand times behind the writes of the tasks
  // they start.
  CoreResult<std::shared_ptr<const StatusSnapshot>> read_statuses(const std::vector<Uuid>& ids);
  CoreStatus start_download(Download download, std::optional<std::uint64_t> speed_limit,
                            std::optional<BasicCredentials> credentials,
                            std::uint32_t segment_count, std::uint32_t max_retries,
                            std::uint32_t retry_delay_seconds);

  // The wake-up road of a resume: for a registered id, clears the pause,
  // re-rates the limiter to `speed_limit` (absent: the global bucket),
  // takes the slot the caller holds for it, stores Downloading
  // (unless the task has already stored a final status) and announces it
  // when stored. False, doing nothing, when the id is not registered. A
  // registered download whose stored status is not among `only_from`
  // (when given) is left as it is: true, and `woken` (when given) false.
  bool wake_download(const Uuid& id, std::optional<std::uint64_t> speed_limit,
                     const std::vector<DownloadStatus>& only_from = {}, bool* woken = nullptr);

  // Signals a running download to pause and stores and announces Paused;
  // an id that is not running is announced and stored Paused all the same,
  // unless its row holds an outcome (Completed, Failed): that stays, and
  // nothing is announced. A failed write is logged, never returned.
  CoreStatus pause_active_download(const Uuid& id);

  // Takes a running download out of the registry and signals it to stop,
  // then stores Cancelled and announces it when stored. The store's error
  // is returned (no event then).
  CoreStatus cancel_active_download(const Uuid& id);

  // Stores the download's own limit (only that column) and, when it runs,
  // re-rates its bucket to `effective` (0: unlimited; absent: charged to
  // the global bucket).
  // DownloadNotFound for an id the store lacks.
  CoreStatus update_active_speed_limit(const Uuid& id, std::optional<std::uint64_t> own,
                                       std::optional<std::uint64_t> effective);

  // ---- File names ----------------------------------------------------------

  // Gives `download` a free name in its folder, starting from its current
  // `filename`, and saves it, both under the engine-wide name lock. Every
  // road that picks a name for a record it then stores goes through here.
  CoreResult<Download> save_with_free_name(Download download,
                                           const std::optional<Uuid>& leave_out = std::nullopt);
  // save_with_free_name for many records: each gets a free name (also
  // free of the names chosen before it in the same call), then all are
  // saved in one transaction, under one hold of the name lock. One result
  // per record, in order: the saved record, or why it was not stored (a
  // name that is no plain path component; the store's error for all).
  std::vector<CoreResult<Download>> save_all_with_free_names(std::vector<Download> downloads);
  // Under the name lock: a `wanted` name (already made safe) becomes a free
  // variant of itself in the record's folder, leaving the record itself
  // out; then the whole record is saved when the name changed or
  // `other_changes` says the caller changed something. True when saved.
  CoreResult<bool> save_with_wanted_name(Download& download,
                                         const std::optional<std::string>& wanted,
                                         bool other_changes);
  // The free-name search alone; reserves nothing.
  std::string unique_filename(std::string_view name, const std::filesystem::path& destination,
                              const std::optional<Uuid>& leave_out) const;

  // ---- Looking in -----------------------------------------------------------

  bool is_active(const Uuid& id) const;
  // A task of the id runs, or winds down after a cancel: the id's slot, if
  // it holds one, is that task's until it has ended.
  bool has_task(const Uuid& id) const;
  std::size_t active_count() const;
  std::vector<Uuid> active_ids() const;
  // A start waits for the previous task of the id to end.
  bool is_start_deferred(const Uuid& id) const;
  // The rate of the bucket a running download is charged to (the global
  // one when it has no limit of its own); kUnlimitedRate when unlimited.
  std::optional<std::uint64_t> active_rate_limit(const Uuid& id) const;
  // Completes once no thread of the id runs any more (right away when none).
  TaskCompletion download_thread(const Uuid& id) const;

  // ---- Start-up ----------------------------------------------------------------

  // A crash between a merge's placing of the file and its clean-up leaves
  // the hidden merge name ".<id>.vmrg" of a Completed download in its
  // folder. Where the final name is the same file, the hidden name and the
  // download's scratch leftovers go; where the final name is missing (or
  // another file's), the file is placed under it by the no-replace rule, a
  // taken name giving the next free one (saved and announced). INFO in
  // both cases. Runs before any download starts.
  void settle_left_merges();

  // ---- Side work -------------------------------------------------------------

  // Runs `body` on a thread of its own that shutdown() stops and joins;
  // answers its completion, for whoever must wait until it has returned.
  TaskCompletion spawn_side_task(std::string name, std::function<void(std::stop_token)> body);

  // Stops every download like a pause that writes no status (the next
  // start-up repairs the rows) and joins every thread; later starts are
  // refused. Idempotent.
  void shutdown();

 private:
  struct Entry {
    std::uint64_t generation = 0;
    ActiveDownload download;
    // What the user last asked for: a pause (true) or a resume (false).
    bool pause_wanted = false;
    // The run holds a transfer slot, given back when its task has ended.
    bool holds_slot = false;
  };
  struct DeferredStart {
    Download download;
    DownloadStart start;
  };
  // Under the registry lock: whether the stored status of `id` still allows
  // a start chosen by `only_from`.
  CoreResult<bool> still_startable(const Uuid& id, const std::vector<DownloadStatus>& only_from);
  // The same for `start`, from its known statuses while they still hold.
  CoreResult<bool> still_startable(const Uuid& id, const DownloadStart& start);
  // A cancelled download whose task has not ended yet.
  struct Stopping {
    std::uint64_t generation = 0;
    Task task;
    std::optional<DeferredStart> deferred;
    // The user paused the download while its cancelled task wound down; that
    // task's own Cancelled write must not have the last word.
    bool pause_wanted = false;
  };
  // What a wrapper's thread runs next, if anything.
  struct Rerun {
    DownloadSignals signals;
    std::shared_ptr<RateLimiter> rate_limiter;
  };
  struct RunState {
    Uuid id{};
    std::uint64_t generation = 0;
    DownloadStart start;
  };

  static void run_wrapper(std::weak_ptr<DownloadManager> weak, DownloadTask first, RunState state,
                          std::stop_token stop);
  // Whether the task of `id` stopped short of an outcome (a pause) rather
  // than completing, failing or being cancelled.
  bool stopped_short(const Uuid& id) const;
  void settle_paused_row(const Uuid& id);
  std::optional<Rerun> finish_run(RunState& state, bool ended_paused, const std::stop_token& stop);
  std::optional<DownloadTask> prepare_rerun(RunState& state, const Rerun& rerun,
                                            const std::stop_token& stop);

  // Under the registry lock, the pause of an id that runs nothing: stores
  // Paused unless the row holds an outcome (Completed, Failed). Gives the
  // status to announce: Paused, or the outcome the row keeps, so a page that
  // showed the pause at the click shows the outcome again.
  DownloadStatus pause_idle_row(const Uuid& id);
  void log_start(const Download& download, const DownloadStart& start) const;
  DownloadTask build_task(Download download, const DownloadSignals& signals,
                          std::shared_ptr<RateLimiter> rate_limiter,
                          const DownloadStart& start) const;
  void send(CoreEvent event) const;
  void settle_left_merge(Download download);

  std::filesystem::path app_data_dir_;
  std::shared_ptr<Persistence> pool_;
  BroadcastSender<CoreEvent> event_tx_;
  DownloadManagerOptions options_;

  mutable std::mutex client_mutex_;
  HttpClient client_;

  mutable std::shared_mutex temp_storage_mutex_;
  TempStorageSettings temp_storage_;

  std::shared_ptr<RateLimiter> global_limiter_;
  std::shared_ptr<TransferSlots> slots_ = std::make_shared<TransferSlots>();

  mutable std::mutex registry_mutex_;
  std::map<Uuid, Entry> active_;
  std::map<Uuid, Stopping> stopping_;
  std::uint64_t next_generation_ = 1;
  // Counts what, under the registry lock, may change a row's status behind
  // a StatusSnapshot: pauses, cancels and runs that ended (their outcome
  // stored). Every write that stops a download that is not running is one
  // of these.
  std::uint64_t stops_ = 0;
  bool shut_down_ = false;

  // Shared with every download task: a merge that finds its name taken
  // chooses the next one under it too.
  std::shared_ptr<std::mutex> name_mutex_ = std::make_shared<std::mutex>();
  TaskGroup side_tasks_;
};

}  // namespace velmora
