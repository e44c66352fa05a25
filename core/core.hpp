#pragma once

// The engine object: what the desktop program, the browser server and the
// engine's own tasks hold to reach downloads, queues and settings. A `Core`
// is a bundle of shared handles; copying it copies the handles, never the
// state behind them, so every copy works on the same engine.
//
// `new_core` builds the one engine of a data directory:
//   event channel -> data directory + single-instance lock -> queues/ ->
//   store (schema and upgrades) -> settings row -> HTTP client from the
//   settings' proxy -> download manager with the scratch-storage copy ->
//   repair of interrupted downloads -> queue files + "Default" ->
//   scheduler -> queue-advance listener.
//
// The engine runs until the last copy of the `Core` returned by `new_core`
// is gone, or until shutdown(): then the scheduler and the listener stop,
// running downloads stop like a pause that writes nothing (the next start-up
// repairs their rows) and the data directory's lock is released. Copies the
// engine's own tasks hold never keep it running.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/manager/manager.hpp"
#include "core/media/media_engine.hpp"
#include "core/media/media_jobs.hpp"
#include "core/net/http_client.hpp"
#include "core/queues/queue_engine_port.hpp"
#include "core/queues/queue_manager.hpp"
#include "core/queues/scheduler.hpp"
#include "core/runtime/broadcast.hpp"
#include "core/store/persistence.hpp"
#include "core/store/secret_store.hpp"
#include "core/store/shared_settings.hpp"
#include "types/command_args.hpp"
#include "types/core_error.hpp"
#include "types/core_event.hpp"
#include "types/download.hpp"
#include "types/settings.hpp"
#include "types/site_credential.hpp"
#include "types/uuid.hpp"

namespace velmora {

inline constexpr const char* core_log_target = "velmora_core";
// About a second of what a thousand running downloads send (some fifteen
// thousand progress values a second): a receiver that the scheduler leaves
// waiting a moment among their threads loses nothing. About 8 MB.
inline constexpr std::size_t core_event_capacity = 16384;

// The directory of queue files; the queue registry reads and writes them.
struct QueueStore {
  std::filesystem::path data_dir;
  std::filesystem::path directory() const;
};

struct CoreOptions {
  // Where passwords go; null: the session keyring, per data directory.
  std::shared_ptr<SecretStore> secrets;
  DownloadManagerOptions manager;
  SchedulerOptions scheduler;
  // The store's pool and progress writes (tests narrow the pool).
  PersistenceOptions store;
};

class EngineLifetime;

class Core {
 public:
  std::shared_ptr<DownloadManager> download_manager;
  std::shared_ptr<QueueManager> queue_manager;
  std::shared_ptr<QueueScheduler> scheduler;
  std::shared_ptr<QueueStore> queue_store;
  std::shared_ptr<SharedSettings> settings;
  BroadcastSender<CoreEvent> event_tx;
  std::shared_ptr<MediaJobRegistry> media_jobs;

  const std::filesystem::path& data_dir() const { return queue_store->data_dir; }

  // ---- Downloads -------------------------------------------------------------

  // A streaming address goes to the media start. Any other address becomes
  // a Queued record: named after its path (the server is asked only when
  // that name has no extension), made unique in `destination`, stored and
  // announced with DownloadAdded; with `start` it is then started on a task
  // of its own. `referrer`, the page a browser handed the address over
  // from, is kept with the record and sent as Referer by every request of
  // the transfer, the name probe included (which sends `cookies` too); a
  // streaming address ignores it. What the page probed (the name the
  // dialog shows, made safe; the size; the final address) is laid over the
  // record before it is stored, so the record announced is the one saved.
  // InvalidUrl (with the text as given) for an address that is no absolute
  // URL; the refusal of add_folder() for a `destination` that cannot work.
  CoreResult<Download> add_download(std::string url, std::filesystem::path destination,
                                    Uuid queue_id, std::optional<Uuid> category_id,
                                    std::optional<std::string> cookies, bool start,
                                    std::optional<std::string> referrer = std::nullopt,
                                    std::optional<ProbedInfo> probed = std::nullopt) const;

  // The folder an add saves into: `given` with "~/" under the home folder,
  // an absolute one as given (white space at its ends left out), the default
  // download folder when empty. A relative folder is refused
  // (relative_folder_error()): its files would land wherever the program
  // happened to start; so is one that cannot work (check_given_folder(): a
  // part of it is a file, a dangling link, no permission to write). A folder
  // still to be made is accepted: the start makes it.
  CoreResult<std::filesystem::path> add_folder(const std::filesystem::path& given) const;

  // A free name for `name` in `destination`, leaving out `leave_out`'s own.
  std::string unique_filename(std::string_view name, const std::filesystem::path& destination,
                              const std::optional<Uuid>& leave_out) const;

  // Makes a stored download run: wakes it when it is still registered,
  // else starts it from its stored state. Returns once the start is under
  // way. With every transfer slot taken (max_concurrent_downloads) the
  // download is stored and announced Queued instead and starts when a slot
  // is handed to it. A download stored Completed, also one that a task
  // still winding down completes meanwhile, is left as it is (success).
  // DownloadNotFound for an unknown id.
  CoreStatus resume_download(const Uuid& id) const;
  // resume_download for a start that chose the download because its stored
  // status was one of `chosen_by` (a queue start, the queue advance, a
  // transfer slot handed to a waiter): the start goes ahead only while the
  // stored status still is one of them, checked where the download is
  // registered. True when it started, woke or waits for a slot; false when
  // its status moved on (it completed, or another start runs it) and
  // nothing was done.
  CoreResult<bool> start_chosen_download(const Uuid& id,
                                         const std::vector<DownloadStatus>& chosen_by) const;
  // A download a queue start chose (by `chosen_by`) but has no room for
  // yet: stored and announced Queued, while its stored status still is one
  // of `chosen_by`, so that the queue advance starts it in its turn. True
  // when written.
  CoreResult<bool> wait_queue_turn(const Uuid& id,
                                   const std::vector<DownloadStatus>& chosen_by) const;

  // The first enabled saved login that matches the address (its time of
  // use is recorded); none when none matches or they cannot be read.
  std::optional<BasicCredentials> find_credentials_for_url(std::string_view url) const;

  // Stop for later (Paused) or for good (Cancelled); part files stay. An
  // unknown id succeeds and is announced all the same.
  CoreStatus pause_download(const Uuid& id) const;
  CoreStatus cancel_download(const Uuid& id) const;

  // Runs resume_download for `id` on a task of its own and returns at once;
  // a failure is logged at WARN ("Failed to auto-start download: {}").
  void auto_start_download(const Uuid& id) const;

  // add_download for many addresses into one folder and queue, as one
  // step: each record is named (a probed name, made safe, wins over the
  // address's own), laid with its probed size and final address, given a
  // free name (free of the batch's other names too) and stored; all rows
  // in one transaction, then each is announced with DownloadAdded. With
  // `start`, one task then starts them in order, from the records in hand
  // (one status read each, no reload), the saved logins read once. A
  // streaming address goes to the media start on its own. One result per
  // entry, in order.
  std::vector<CoreResult<Download>> add_downloads(std::vector<BatchDownloadRequest> entries,
                                                  const std::filesystem::path& destination,
                                                  Uuid queue_id, std::optional<Uuid> category_id,
                                                  bool start) const;

  // Lays what the page probed over a record the engine has just stored: a
  // probed name, made safe and free in its folder (under the name lock); the
  // size; the final address. Saves and announces DownloadUpdated only when
  // something changed. Answers the record as it now stands.
  CoreResult<Download> apply_probed_info(Download record, const ProbedInfo& probed) const;

  // Starts a stored download again: a streaming one through the media
  // start; any other Queued with one more retry, keeping segments that have
  // progress, else from scratch (its old part files and validator are
  // removed first), under its own speed limit.
  CoreStatus retry_download(const Uuid& id) const;

  // Stops the download (a running transfer or media job; the transfer's
  // thread is waited for, so no late save of it brings the row back),
  // removes its finished file when asked and it is Completed, sweeps its
  // part files from every scratch directory, then deletes the row and
  // announces DownloadRemoved. An unknown id is no error.
  CoreStatus delete_download(const Uuid& id, bool delete_file) const;

  // See DownloadManager::update_active_speed_limit.
  CoreStatus update_active_speed_limit(const Uuid& id, std::optional<std::uint64_t> own,
                                       std::optional<std::uint64_t> effective) const;

  // ---- Settings --------------------------------------------------------------

  Settings current_settings() const;
  // Stores the record, then replaces the in-memory copies and rebuilds the
  // HTTP client from its proxy choice for later requests. A store failure
  // is returned and nothing in memory changes.
  CoreStatus apply_settings(Settings settings) const;

  // ---- Queues ----------------------------------------------------------------

  // Changes the queue (QueueManager::update_queue), puts its running
  // downloads without a limit of their own under its new speed limit and,
  // when the queue runs, advances it (a failed advance is only logged).
  CoreResult<Queue> update_queue(const Uuid& queue_id, const QueueOptions& options) const;
  // Moves the queue's downloads to the default queue (one column each),
  // then forgets the queue and removes its file. The default queue is
  // refused with "Cannot delete default queue".
  CoreStatus delete_queue(const Uuid& queue_id) const;

  CoreStatus start_queue(const Uuid& queue_id) const;
  CoreStatus stop_queue(const Uuid& queue_id) const;
  // What the queue code calls back into; it lives as long as the engine.
  std::shared_ptr<QueueEnginePort> queue_port() const;

  // ---- Lifetime --------------------------------------------------------------

  // Stops the engine (see above); idempotent. A copy made for the engine's
  // own tasks cannot stop it.
  void shutdown() const;

  // A copy that does not keep the engine running: what the engine's own
  // tasks hold.
  Core engine_handles() const;

  // What a streaming download works with; like engine_handles(), it does
  // not keep the engine running.
  MediaEngine media_engine() const;

 private:
  friend CoreResult<Core> new_core(const std::filesystem::path& data_dir, CoreOptions options);

  Core(std::shared_ptr<DownloadManager> download_manager,
       std::shared_ptr<QueueManager> queue_manager, std::shared_ptr<QueueScheduler> scheduler,
       std::shared_ptr<QueueStore> queue_store, std::shared_ptr<SharedSettings> settings,
       BroadcastSender<CoreEvent> event_tx, std::shared_ptr<MediaJobRegistry> media_jobs);

  // The slot of a start of `id`, or its wait (wait_for_slot()); a run
  // still registered is woken instead. A result: the start ends there;
  // none: `id` holds a slot and nothing runs it yet.
  std::optional<CoreResult<bool>> take_slot_or_wake(const Uuid& id, const DownloadStart& start,
                                                    bool users) const;
  // What the user's own start runs from: every status but Completed.
  static const std::vector<DownloadStatus>& user_start_statuses();
  // The saved logins (none when they cannot be read, logged), and the first
  // that matches `url` among them, its time of use recorded.
  std::optional<std::vector<SiteCredential>> list_saved_logins() const;
  std::optional<BasicCredentials> credentials_among(
      const std::optional<std::vector<SiteCredential>>& credentials, std::string_view url) const;
  // Starts records this engine has just stored, in order, without reading
  // them back (see add_downloads).
  void start_added_downloads(const std::vector<Download>& records,
                             const std::stop_token& stop) const;

  // The starts above without their slot cleanup on failure.
  CoreResult<bool> start_or_wait(const Uuid& id,
                                 const std::vector<DownloadStatus>& chosen_by) const;
  // Stores and announces Queued for a start that waits for a slot (taken
  // with take_announcing()), then lets a slot handed to it start it; a
  // start chosen by status only while the stored status still is one of
  // `chosen_by` (false otherwise, and it leaves the wait).
  CoreResult<bool> wait_for_slot(const Uuid& id,
                                 const std::vector<DownloadStatus>& chosen_by = {}) const;
  std::optional<std::uint64_t> speed_limit_of(const Download& record) const;

  std::shared_ptr<EngineLifetime> lifetime_;
  std::weak_ptr<QueueEnginePort> queue_port_;
};

// Builds and starts the engine of `data_dir` (see above). IoError when a
// directory cannot be created or another engine holds the data directory
// ("IO error: Another instance is already running"); DatabaseError when the
// store cannot be opened, read or repaired. No task is left running after
// a failure.
CoreResult<Core> new_core(const std::filesystem::path& data_dir, CoreOptions options = {});

}  // namespace velmora
