/*
 * Runs downloads on threads of their own and registers them under registry_mutex_: active_ for
 * running tasks, stopping_ for tasks winding down, which may hold a deferred start. A start builds
 * a task that shares its signals and limiter with the registry entry, and its thread loops in
 * run_wrapper. When the task returns, finish_run settles the entry and either ends the loop or
 * asks for a rerun from the stored record. Generations tie a wrapper to its own entry, and stops_
 * shows whether a status snapshot is outdated. shutdown empties the registry, then joins the
 * threads.
 */
#include "core/manager/manager.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include <fmt/format.h>

#include "core/manager/unique_name.hpp"
#include "core/runtime/log.hpp"
#include "core/store/optional_text.hpp"
#include "core/store/scratch_dir.hpp"
#include "core/store/status_writes.hpp"
#include "core/transfer/merge_journal.hpp"
#include "core/transfer/part_files.hpp"

namespace velmora {

namespace {

std::shared_ptr<spdlog::logger> manager_log() {
  return log::logger(manager_log_target);
}

// One part file is enough. The test is whether file_length returns a value, not how large that
// value is.
bool holds_part_files(const std::filesystem::path& directory, const Download& download) {
  for (const Segment& segment : download.segments) {
    if (file_length(part_file_path(directory, download.id, segment.index))) return true;
  }
  // A merge under way may have released every part already.
  return file_length(merge_journal_path(directory, download.id)).has_value();
}

// A task that throws must still leave the registry settled.
CoreStatus run_guarded(DownloadTask task) {
  try {
    return run_download_task(std::move(task));
  } catch (const std::exception& error) {
    manager_log()->error("Download task ended with an exception: {}", error.what());
  } catch (...) {
    manager_log()->error("Download task ended with an unknown exception");
  }
  // An error result keeps run_wrapper from taking the ending for a pause, so a task that threw is
  // not started again on that ground.
  return fail(CoreError::unknown("download task ended with an exception"));
}

// The segments' sum wins over the record's own total. Segments of 300 and 200 bytes with a total
// of 450 give 500; with no segment progress the result is 450.
std::uint64_t starting_count(const Download& download) {
  std::uint64_t stored = 0;
  for (const Segment& segment : download.segments) stored += segment.downloaded;
  return stored > 0 ? stored : download.downloaded;
}

}  // namespace

// The manager has to be owned by a shared_ptr, because starting a download passes weak_from_this()
// to the new thread.
std::shared_ptr<DownloadManager> DownloadManager::create(std::filesystem::path app_data_dir,
                                                         std::shared_ptr<Persistence> pool,
                                                         BroadcastSender<CoreEvent> event_tx,
                                                         HttpClient client,
                                                         DownloadManagerOptions options) {
  return std::make_shared<DownloadManager>(PrivateTag{}, std::move(app_data_dir), std::move(pool),
                                           std::move(event_tx), std::move(client),
                                           std::move(options));
}

DownloadManager::DownloadManager(PrivateTag, std::filesystem::path app_data_dir,
                                 std::shared_ptr<Persistence> pool,
                                 BroadcastSender<CoreEvent> event_tx, HttpClient client,
                                 DownloadManagerOptions options)
    : app_data_dir_(std::move(app_data_dir)),
      pool_(std::move(pool)),
      event_tx_(std::move(event_tx)),
      options_(std::move(options)),
      client_(std::move(client)),
      temp_storage_(default_temp_storage()) {
  // The defaults go in before the global limiter is made, since that limiter takes the clock.
  if (!options_.clock) options_.clock = system_clock();
  if (!options_.free_space) options_.free_space = volume_free_space;
  global_limiter_ = new_unlimited_rate_limiter(options_.clock);
}

DownloadManager::~DownloadManager() {
  shutdown();
}

// ---- Client ------------------------------------------------------------------

HttpClient DownloadManager::client() const {
  // Handed out by value: build_task puts the copy in the task, and a later set_client replaces the
  // member, not that copy.
  std::lock_guard lock(client_mutex_);
  return client_;
}

void DownloadManager::set_client(HttpClient client) {
  std::lock_guard lock(client_mutex_);
  client_ = std::move(client);
}

// Success does not mean the proxy is in use. When the given settings cannot be built, the reason
// is logged and a client without them is tried; the caller sees an error if that second build
// fails too.
CoreResult<HttpClient> build_client_for(const ProxySettings& proxy) {
  auto built = build_http_client(proxy);
  if (built) return built;
  manager_log()->warn("Ignoring the proxy settings ({}); using the environment's proxies",
                      core_error_message(built.error()));
  return build_http_client(std::nullopt);
}

CoreStatus DownloadManager::rebuild_client(const ProxySettings& proxy) {
  auto built = build_client_for(proxy);
  // Returning before set_client leaves the current client in place when no new one could be built.
  if (!built) return fail(std::move(built).error());
  set_client(std::move(built).value());
  return Unit{};
}

// ---- Scratch storage -------------------------------------------------------------

void DownloadManager::set_manager_settings(TempStorageSettings temp_storage) {
  // Exclusive for the writer; temp_storage() takes the same mutex shared, so readers do not hold
  // each other up.
  std::unique_lock lock(temp_storage_mutex_);
  temp_storage_ = std::move(temp_storage);
}

TempStorageSettings DownloadManager::temp_storage() const {
  std::shared_lock lock(temp_storage_mutex_);
  return temp_storage_;
}

std::filesystem::path DownloadManager::scratch_dir_for(const Download& download) const {
  // One copy serves both the choice and the candidate search below, so a setting changed in
  // between cannot mix the two.
  const TempStorageSettings settings = temp_storage();
  std::filesystem::path chosen = choose_scratch_dir(settings, download.destination, app_data_dir_,
                                                    download.size, options_.free_space);
  // A changed setting or a change in free space must not orphan a
  // half-finished download: its part files are where it continues.
  if (download.segments.empty() || holds_part_files(chosen, download)) return chosen;
  // Candidates are tried in the order given, and the first that holds a part or a merge journal of
  // this download wins.
  for (auto& candidate : scratch_dir_candidates(settings, download.destination, app_data_dir_)) {
    if (holds_part_files(candidate, download)) return candidate;
  }
  // The record lists segments but no candidate has files for them, so the current choice is as
  // good as another.
  return chosen;
}

// ---- Engine-wide limits ---------------------------------------------------------

void DownloadManager::set_global_speed_limit(std::optional<std::uint64_t> bytes_per_sec) {
  // No value lifts the limit, and so does 0, which set_rate_limit treats alike. The bucket itself
  // stays the same object, so downloads already charged to it follow the new rate.
  global_limiter_->set_rate_limit(bytes_per_sec.value_or(RateLimiter::kUnlimitedRate));
}

// ---- Starting -------------------------------------------------------------------

std::shared_ptr<RateLimiter> DownloadManager::rate_limiter_for(
    std::optional<std::uint64_t> speed_limit) const {
  // A limit of its own replaces the global one, since this bucket is not charged to
  // global_limiter_. With an own limit of 2000000 and a global one of 1000000, the download may
  // run at 2000000 bytes per second.
  if (speed_limit && *speed_limit > 0) {
    manager_log()->info("Setting rate limiter to {} bytes/sec", *speed_limit);
    return new_rate_limiter(*speed_limit, options_.clock);
  }
  std::shared_ptr<RateLimiter> limiter = new_unlimited_rate_limiter(options_.clock);
  if (speed_limit) {
    // A limit of 0 of its own: unlimited, whatever the global limit.
    manager_log()->info("No speed limit - using unlimited rate limiter");
    return limiter;
  }
  // Charged to the global bucket even while that has no limit, so a limit
  // set later reaches this download too.
  limiter->charge_to(global_limiter_);
  // This affects the log line alone; the limiter is already tied to the global bucket.
  if (global_limiter_->unlimited()) {
    manager_log()->info("No speed limit - using unlimited rate limiter");
  } else {
    manager_log()->info("Using the global speed limit of {} bytes/sec", global_limiter_->rate());
  }
  return limiter;
}

void DownloadManager::log_start(const Download& download, const DownloadStart& start) const {
  manager_log()->info("Starting download {}: {} (segments: {}, speed_limit: {}, max_retries: {})",
                      uuid_text(download.id), download.filename, start.segment_count,
                      optional_text(start.speed_limit), start.max_retries);
}

// Copies the switches out of signals, so the registry entry that holds the same signals can pause
// or cancel the task. The caller must register those signals, not fresh ones.
DownloadTask DownloadManager::build_task(Download download, const DownloadSignals& signals,
                                         std::shared_ptr<RateLimiter> rate_limiter,
                                         const DownloadStart& start) const {
  std::filesystem::path scratch_dir = scratch_dir_for(download);
  manager_log()->info("Scratch directory for {}: {}", uuid_text(download.id),
                      display_path(scratch_dir));
  // Counted while the record is still here; the task's initializer below moves it away. The
  // counter then starts from the stored progress instead of 0.
  const std::uint64_t counter = starting_count(download);
  DownloadTask task{
      .download = std::move(download),
      .scratch_dir = std::move(scratch_dir),
      .credentials = start.credentials,
      .client = client(),
      .rate_limiter = std::move(rate_limiter),
      .db_pool = pool_,
      .event_sender = event_tx_,
      .paused = signals.paused,
      .cancelled = signals.cancelled,
      .downloaded = std::make_shared<std::atomic<std::uint64_t>>(counter),
      .segment_count = start.segment_count,
      .max_retries = start.max_retries,
      .retry_delay_seconds = start.retry_delay_seconds,
  };
  task.wake = signals.wake;
  task.merging = signals.merging;
  task.status_gate = signals.status_gate;
  if (options_.before_start_stored) {
    // The hook and the id are captured by value, so the callback does not depend on the manager
    // being alive when the task calls it.
    task.before_start_stored = [hook = options_.before_start_stored, id = task.download.id] {
      hook(id);
    };
  }
  if (options_.before_merge) {
    task.before_merge = [hook = options_.before_merge, id = task.download.id] { hook(id); };
  }
  task.clock = options_.clock;
  task.free_space = options_.free_space;
  if (options_.after_merge_step) {
    task.after_merge_step = [hook = options_.after_merge_step,
                             id = task.download.id](std::string_view step) { hook(id, step); };
  }
  if (options_.merge_release_bytes) task.merge_release_bytes = *options_.merge_release_bytes;
  // The mutex is the manager's own, so tasks built here get the same one and can exclude each
  // other while they settle on a file name.
  task.name_lock = name_mutex_;
  // Captures the shared pool rather than the manager, for the same lifetime reason as the hooks
  // above.
  task.free_name = [pool = pool_](const Download& record) {
    return find_free_filename(*pool, record.filename, record.destination, record.id);
  };
  return task;
}

CoreStatus DownloadManager::start_download(Download download,
                                           std::optional<std::uint64_t> speed_limit,
                                           std::optional<BasicCredentials> credentials,
                                           std::uint32_t segment_count, std::uint32_t max_retries,
                                           std::uint32_t retry_delay_seconds) {
  // The values are given by position, so they rely on the order of the first members of
  // DownloadStart. only_from stays empty, which allows a start from any status.
  return start_download(std::move(download),
                        DownloadStart{speed_limit, std::move(credentials), segment_count,
                                      max_retries, retry_delay_seconds});
}

// An empty list means no restriction. With {Paused, Failed}, a download stored Queued is turned
// down.
bool start_allowed_from(DownloadStatus status, const std::vector<DownloadStatus>& only_from) {
  return only_from.empty() ||
         std::find(only_from.begin(), only_from.end(), status) != only_from.end();
}

CoreResult<bool> DownloadManager::still_startable(const Uuid& id,
                                                  const std::vector<DownloadStatus>& only_from) {
  // Carries no status snapshot, so a non-empty list is judged by what the store holds now.
  return still_startable(id, DownloadStart{.only_from = only_from});
}

// Answers whether the stored status still permits the start. It reads stops_, so the caller must
// hold registry_mutex_.
CoreResult<bool> DownloadManager::still_startable(const Uuid& id, const DownloadStart& start) {
  if (start.only_from.empty()) return true;
  std::optional<DownloadStatus> status;
  // A snapshot counts only while no task has settled since it was taken. Taken at stops_ 7, it is
  // passed over once a task ending makes that 8, and the store is read instead.
  if (start.known_statuses && start.known_statuses->stops == stops_) {
    const auto known = start.known_statuses->statuses.find(id);
    if (known != start.known_statuses->statuses.end()) status = known->second;
  }
  if (!status) {
    auto stored = get_download_status(*pool_, id);
    if (!stored) return fail(std::move(stored).error());
    // A missing row is an error, unlike a status outside the list, which gives false.
    if (!stored.value()) return fail(CoreError::download_not_found(id));
    status = *stored.value();
  }
  if (start_allowed_from(*status, start.only_from)) return true;
  manager_log()->info("Download {} is stored {} now; the start that chose it earlier is dropped",
                      uuid_text(id), download_status_text(*status));
  return false;
}

CoreResult<std::shared_ptr<const StatusSnapshot>> DownloadManager::read_statuses(
    const std::vector<Uuid>& ids) {
  auto snapshot = std::make_shared<StatusSnapshot>();
  {
    // Counted before the read: a stop registered after it may be missing
    // from what the read finds, and then the count differs.
    std::lock_guard lock(registry_mutex_);
    snapshot->stops = stops_;
  }
  // Read without the registry lock, so a long query does not hold up starts and endings. The count
  // taken above makes up for that.
  auto statuses = get_download_statuses(*pool_, ids);
  if (!statuses) return fail(std::move(statuses).error());
  snapshot->statuses = std::move(statuses).value();
  // Shared as const: several starts can carry the same snapshot and none can alter it.
  return std::shared_ptr<const StatusSnapshot>(std::move(snapshot));
}

// Drops the difference between started and not started: a start refused because of only_from is
// also reported as success here.
CoreStatus DownloadManager::start_download(Download download, DownloadStart start) {
  auto started = start_chosen_download(std::move(download), std::move(start));
  if (!started) return fail(std::move(started).error());
  return Unit{};
}

// True means the download runs, was running already, or will start once its previous task has
// ended. False means its status no longer fits only_from, and nothing was changed.
CoreResult<bool> DownloadManager::start_chosen_download(Download download, DownloadStart start) {
  // The task would refuse such a name too, but only after announcing
  // Downloading; refusing here leaves the record as it is.
  if (auto path = final_file_path(download); !path) return fail(std::move(path).error());

  const Uuid id = download.id;
  // Held until the entry is registered, so two starts of the same id cannot both find it absent
  // and run two tasks on the same files.
  std::lock_guard lock(registry_mutex_);
  if (shut_down_) return fail(CoreError::invalid_operation("the engine is shutting down"));
  // The running task goes on as it is; the record and options passed in are discarded.
  if (active_.contains(id)) {
    manager_log()->warn("Download {} is already running", uuid_text(id));
    return true;
  }
  // A task that ended has stored its outcome before its wrapper takes this
  // lock to leave the registry, so a download that completed since it was
  // chosen reads Completed here.
  if (auto startable = still_startable(id, start); !startable || !startable.value()) {
    return startable;
  }
  if (const auto stopping = stopping_.find(id); stopping != stopping_.end()) {
    manager_log()->info("Download {} is still stopping; it starts once its previous task has ended",
                        uuid_text(id));
    // A later start replaces one already deferred, so the last request's options are used.
    stopping->second.deferred = DeferredStart{std::move(download), std::move(start)};
    // The new start withdraws a pause asked for while the old task was winding down; otherwise
    // finish_run could write Paused for it.
    stopping->second.pause_wanted = false;
    return true;
  }

  log_start(download, start);
  std::shared_ptr<RateLimiter> rate_limiter = rate_limiter_for(start.speed_limit);
  DownloadSignals signals;
  // The task must be built before start is moved into the run state below, since its counts and
  // credentials come from there.
  DownloadTask task = build_task(std::move(download), signals, rate_limiter, start);

  // Sets this run apart from an earlier one of the same id, so a late wrapper does not settle its
  // successor's entry.
  const std::uint64_t generation = next_generation_++;
  RunState state{id, generation, std::move(start)};
  // The thread gets a weak pointer. A strong one would keep the manager alive for as long as a
  // download runs, and its destructor, which stops the threads, would have to wait for that.
  Task thread(fmt::format("download-{}", uuid_text(id)),
              [weak = weak_from_this(), task = std::move(task),
               state = std::move(state)](std::stop_token stop) mutable {
                run_wrapper(std::move(weak), std::move(task), std::move(state), std::move(stop));
              });
  // Known only after the thread is created, hence set after build_task; the task gets its own
  // token in run_wrapper.
  signals.shutdown = thread.stop_token();
  // The wrapper settles its entry under this same lock, so it cannot miss
  // the entry even when its task ends at once.
  active_.emplace(id, Entry{generation, ActiveDownload{std::move(thread), signals, rate_limiter},
                            false, slots_->holds(id)});
  return true;
}

// ---- The wrapper ----------------------------------------------------------------

void DownloadManager::run_wrapper(std::weak_ptr<DownloadManager> weak, DownloadTask first,
                                  RunState state, std::stop_token stop) {
  std::optional<DownloadTask> task = std::move(first);
  while (task) {
    // Set on every round, since a rerun is built without the thread's token.
    task->stop = stop;
    const CoreStatus result = run_guarded(std::move(*task));
    task.reset();
    // The manager is held from here to the end of the round, not while the task runs. If it is
    // gone, there is no registry left to settle.
    const std::shared_ptr<DownloadManager> self = weak.lock();
    if (!self) return;
    if (self->options_.after_task_returned) self->options_.after_task_returned(state.id);
    // The store is asked last, and only after a normal return without a thread stop. finish_run
    // checks the stop and the pause again under the lock, as both may have changed since.
    const bool ended_paused =
        result.ok() && !stop.stop_requested() && self->stopped_short(state.id);
    const std::optional<Rerun> rerun = self->finish_run(state, ended_paused, stop);
    if (!rerun) return;
    // Runs on this same thread. No task means the record could not be run, and the loop ends.
    task = self->prepare_rerun(state, *rerun, stop);
  }
}

// A task writes its status without the registry lock, so a pause can be
// overwritten: by the Downloading written at a task's start (the pause landed
// between the task's flag check and its write), or by the Cancelled of a
// cancelled task still winding down when the user paused. The user's pause
// is the last word in both cases: put it back.
void DownloadManager::settle_paused_row(const Uuid& id) {
  auto status = get_download_status(*pool_, id);
  if (!status || !status.value()) return;
  const DownloadStatus now = *status.value();
  // Other statuses are left alone; a Queued row, for instance, is not turned into Paused.
  if (now != DownloadStatus::Downloading && now != DownloadStatus::Cancelled) return;
  static const std::vector<DownloadStatus> kept{DownloadStatus::Completed, DownloadStatus::Failed,
                                                DownloadStatus::Paused};
  // The row may change between the read above and this write, so the write itself also spares an
  // ending such as Completed.
  auto written = update_status_unless(*pool_, id, DownloadStatus::Paused, std::nullopt, kept);
  // Listeners are told only when the write reports a change.
  if (written && written.value()) {
    send(events::DownloadStatusChanged{id, DownloadStatus::Paused, std::nullopt});
  }
}

bool DownloadManager::stopped_short(const Uuid& id) const {
  auto status = get_download_status(*pool_, id);
  if (!status) {
    manager_log()->warn("Could not read how download {} ended: {}", uuid_text(id),
                        core_error_message(status.error()));
    // An unknown ending counts as final, so a store that cannot be read does not lead to a
    // restart.
    return false;
  }
  if (!status.value()) return false;
  switch (*status.value()) {
    case DownloadStatus::Completed:
    case DownloadStatus::Failed:
    case DownloadStatus::Cancelled:
    case DownloadStatus::Deleted:
      return false;
    // Whatever is not an ending counts as stopped short, such as Paused, Downloading or Queued.
    default:
      return true;
  }
}

// Settles the entry of a task that has returned. A result tells run_wrapper to go on with a new
// task under the given signals and limiter; no result means the thread is done.
std::optional<DownloadManager::Rerun> DownloadManager::finish_run(RunState& state,
                                                                  bool ended_paused,
                                                                  const std::stop_token& stop) {
  Task own;  // this thread's own handle, let go of after the lock
  std::optional<Rerun> rerun;
  bool slot_freed = false;
  {
    std::lock_guard lock(registry_mutex_);
    // shutdown has taken the thread handles and emptied both maps, so nothing is left to settle
    // here.
    if (shut_down_) return std::nullopt;
    // Raised before the cases below, so snapshots taken before this ending are outdated whichever
    // case applies.
    ++stops_;

    // Another generation under the same id belongs to a later start and must not be touched.
    if (const auto found = active_.find(state.id);
        found != active_.end() && found->second.generation == state.generation) {
      Entry& entry = found->second;
      if (ended_paused && !entry.pause_wanted && !stop.stop_requested()) {
        // The pause the task stopped for was withdrawn meanwhile.
        manager_log()->info("Download {} stopped for a pause that was withdrawn; starting it again",
                            uuid_text(state.id));
        // Fresh switches are needed because the old ones still carry the pause that ended the
        // task. The entry, its generation and its slot stay.
        entry.download.signals = DownloadSignals{};
        entry.download.signals.shutdown = stop;
        return Rerun{entry.download.signals, entry.download.rate_limiter};
      }
      if (ended_paused && entry.pause_wanted) settle_paused_row(state.id);
      // Gives back a slot only if the entry held one when it was registered.
      slot_freed = entry.holds_slot;
      // Taken out before the erase, so the handle of the current thread is not destroyed along
      // with its entry under the lock.
      own = std::move(entry.download.task);
      active_.erase(found);
    } else if (const auto stopping = stopping_.find(state.id);
               stopping != stopping_.end() && stopping->second.generation == state.generation) {
      // Moved out first because the stopping entry is erased before the deferred start is carried
      // out.
      std::optional<DeferredStart> deferred = std::move(stopping->second.deferred);
      if (deferred) {
        // The cancelled task has stored its end meanwhile.
        const auto startable = still_startable(state.id, deferred->start.only_from);
        // A status that cannot be read drops the start as well, rather than risk downloading again
        // what has already ended.
        if (!startable || !startable.value()) deferred.reset();
      }
      // With a deferred start still valid, the row is left to the new task.
      if (!deferred && stopping->second.pause_wanted) settle_paused_row(state.id);
      own = std::move(stopping->second.task);
      stopping_.erase(stopping);
      if (deferred && !stop.stop_requested()) {
        // The start that waited for this task runs on this same thread.
        log_start(deferred->download, deferred->start);
        DownloadSignals signals;
        signals.shutdown = stop;
        std::shared_ptr<RateLimiter> rate_limiter = rate_limiter_for(deferred->start.speed_limit);
        // The run state takes on the new generation and options, so the next finish_run finds the
        // new entry and prepare_rerun uses the new start's settings.
        state.generation = next_generation_++;
        state.start = std::move(deferred->start);
        // The handle moves from the stopping entry to the active one: the thread stays, only its
        // task changes.
        active_.emplace(
            state.id, Entry{state.generation, ActiveDownload{std::move(own), signals, rate_limiter},
                            false, slots_->holds(state.id)});
        // The entry above received a copy of the signals first, so the registry and the next task
        // work the same switches.
        rerun = Rerun{std::move(signals), std::move(rate_limiter)};
      }
      // The cancelled task's slot, or the one a dropped start took, goes
      // now; the start that runs on keeps it.
      slot_freed = !rerun;
    }
  }
  // This runs on the thread the handle stands for, and a thread cannot join itself. The handle is
  // empty if a deferred start took it over.
  own.release();
  // Outside the lock: the slot may go straight to a waiting download.
  if (slot_freed) slots_->release(state.id);
  return rerun;
}

// Builds the next task for an entry finish_run left in active_. Failing to load the record, or a
// record without a usable file path, ends the run.
std::optional<DownloadTask> DownloadManager::prepare_rerun(RunState& state, const Rerun& rerun,
                                                           const std::stop_token& stop) {
  // The stored record, with the progress the previous task saved.
  auto loaded = pool_->get_download(state.id);
  if (loaded && loaded.value()) {
    Download download = std::move(*loaded.value());
    if (final_file_path(download)) {
      // The options come from the run state, which after a deferred start are that start's, while
      // the record comes from the store.
      return build_task(std::move(download), rerun.signals, rerun.rate_limiter, state.start);
    }
  } else if (!loaded) {
    manager_log()->warn("Could not load download {} to start it again: {}", uuid_text(state.id),
                        core_error_message(loaded.error()));
  }
  // Nothing to run: the entry goes as after any ending.
  (void)finish_run(state, false, stop);
  return std::nullopt;
}

// ---- Looking in -------------------------------------------------------------------

bool DownloadManager::is_active(const Uuid& id) const {
  std::lock_guard lock(registry_mutex_);
  // A task winding down in stopping_ does not count here; has_task includes it.
  return active_.contains(id);
}

bool DownloadManager::has_task(const Uuid& id) const {
  std::lock_guard lock(registry_mutex_);
  // Core::retry_download relies on the wider test: after a failed start it gives the slot back
  // only when no task is left that will settle.
  return active_.contains(id) || stopping_.contains(id);
}

std::size_t DownloadManager::active_count() const {
  std::lock_guard lock(registry_mutex_);
  return active_.size();
}

// A copy of the moment: downloads may start or end as soon as the lock is released.
std::vector<Uuid> DownloadManager::active_ids() const {
  std::lock_guard lock(registry_mutex_);
  std::vector<Uuid> ids;
  ids.reserve(active_.size());
  for (const auto& [id, entry] : active_) ids.push_back(id);
  return ids;
}

bool DownloadManager::is_start_deferred(const Uuid& id) const {
  std::lock_guard lock(registry_mutex_);
  const auto found = stopping_.find(id);
  return found != stopping_.end() && found->second.deferred.has_value();
}

std::optional<std::uint64_t> DownloadManager::active_rate_limit(const Uuid& id) const {
  std::lock_guard lock(registry_mutex_);
  const auto found = active_.find(id);
  // No value means no running task. A running one without a limit gives kUnlimitedRate, so the two
  // can be told apart.
  if (found == active_.end()) return std::nullopt;
  const RateLimiter& limiter = *found->second.download.rate_limiter;
  return limiter.unlimited() ? RateLimiter::kUnlimitedRate : limiter.rate();
}

// The caller must wait on the result without holding registry_mutex_, because the wrapper needs
// that lock to finish.
TaskCompletion DownloadManager::download_thread(const Uuid& id) const {
  std::lock_guard lock(registry_mutex_);
  if (const auto found = active_.find(id); found != active_.end()) {
    return found->second.download.task.completion();
  }
  if (const auto found = stopping_.find(id); found != stopping_.end()) {
    return found->second.task.completion();
  }
  // No thread is known for this id, so the completion is an empty one.
  return TaskCompletion{};
}

// ---- Side work and shutdown ---------------------------------------------------------

TaskCompletion DownloadManager::spawn_side_task(std::string name,
                                                std::function<void(std::stop_token)> body) {
  Task task(std::move(name), std::move(body));
  // Fetched before the task is moved into side_tasks_, which owns the thread from then on.
  TaskCompletion completion = task.completion();
  side_tasks_.add(std::move(task));
  return completion;
}

void DownloadManager::shutdown() {
  std::vector<Task> threads;
  // Nothing waiting starts any more.
  slots_->set_starter(nullptr);
  {
    std::lock_guard lock(registry_mutex_);
    // Set under the lock starts use: a start is either registered by now and collected below, or
    // refused.
    shut_down_ = true;
    // Taking the handles out leaves them to this function; a wrapper that ends meanwhile sees
    // shut_down_ and lets them be.
    for (auto& [id, entry] : active_) threads.push_back(std::move(entry.download.task));
    for (auto& [id, stopping] : stopping_) threads.push_back(std::move(stopping.task));
    active_.clear();
    stopping_.clear();
  }
  // Joined outside the lock: each wrapper takes it once more on its way out.
  for (Task& thread : threads) thread.request_stop();
  // Stop was requested from all of them first, so they wind down side by side and the wait is not
  // the sum of their endings.
  for (Task& thread : threads) thread.join();
  side_tasks_.stop_and_join_all();
}

void DownloadManager::send(CoreEvent event) const {
  event_tx_.send(std::move(event));
}

}  // namespace velmora
