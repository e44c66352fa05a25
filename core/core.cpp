#include "core/core.hpp"

#include <mutex>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/core_queue_port.hpp"
#include "core/instance_lock.hpp"
#include "core/manager/manager_stale_repair.hpp"
#include "core/queues/queue_advance.hpp"
#include "core/runtime/heap_buffers.hpp"
#include "core/runtime/log.hpp"
#include "core/store/persistence.hpp"
#include "core/store/private_paths.hpp"
#include "core/store/queue_files.hpp"
#include "core/stored_names.hpp"

namespace velmora {

// What only the copies handed out by new_core hold: when the last of them
// goes, the engine stops.
class EngineLifetime {
 public:
  EngineLifetime(std::shared_ptr<InstanceLock> instance_lock,
                 std::weak_ptr<DownloadManager> download_manager)
      : instance_lock_(std::move(instance_lock)), download_manager_(std::move(download_manager)) {}
  EngineLifetime(const EngineLifetime&) = delete;
  EngineLifetime& operator=(const EngineLifetime&) = delete;
  ~EngineLifetime() { shutdown(); }

  void start(std::shared_ptr<QueueEnginePort> queue_port, Task scheduler_task, Task listener_task) {
    std::lock_guard lock(mutex_);
    queue_port_ = std::move(queue_port);
    scheduler_task_ = std::move(scheduler_task);
    listener_task_ = std::move(listener_task);
  }

  void shutdown() {
    Task scheduler_task;
    Task listener_task;
    std::shared_ptr<QueueEnginePort> queue_port;
    {
      std::lock_guard lock(mutex_);
      scheduler_task = std::move(scheduler_task_);
      listener_task = std::move(listener_task_);
      queue_port = std::move(queue_port_);
    }
    // The queue tasks first, so that nothing starts a download any more.
    scheduler_task.stop_and_join();
    listener_task.stop_and_join();
    queue_port.reset();
    if (const auto manager = download_manager_.lock()) {
      manager->shutdown();
      // The counts noted since the last timed write: every run has stored
      // its last one by now, but rows it left to the batch wait there.
      (void)manager->pool()->flush_progress();
    }
    std::lock_guard lock(mutex_);
    instance_lock_.reset();
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<InstanceLock> instance_lock_;
  std::weak_ptr<DownloadManager> download_manager_;
  std::shared_ptr<QueueEnginePort> queue_port_;
  Task scheduler_task_;
  Task listener_task_;
};

namespace {

// Runs the start of a download that was handed a transfer slot, on a task
// of its own: the slot is handed out wherever another download ended or
// paused, and nobody there may wait for a start. Weak handles: the manager
// holds this starter.
TransferSlots::Starter slot_starter(const std::shared_ptr<DownloadManager>& manager,
                                    const std::shared_ptr<QueueEnginePort>& port) {
  return [weak_manager = std::weak_ptr<DownloadManager>(manager),
          weak_port = std::weak_ptr<QueueEnginePort>(port)](const Uuid& id) {
    const std::shared_ptr<DownloadManager> manager = weak_manager.lock();
    if (!manager) return;
    manager->spawn_side_task(fmt::format("slot-start-{}", uuid_text(id)), [weak_manager, weak_port,
                                                                           id](std::stop_token) {
      const std::shared_ptr<QueueEnginePort> engine = weak_port.lock();
      const std::shared_ptr<DownloadManager> manager = weak_manager.lock();
      if (!engine || !manager) return;
      // Paused or cancelled since it was handed the
      // slot: the slot went on, the start is off.
      if (!manager->slots().holds(id)) return;
      // It waited stored Queued: a download that
      // another start ran to its end meanwhile is
      // not fetched again.
      if (auto started = engine->start_chosen(id, {DownloadStatus::Queued}); !started) {
        log::logger(core_log_target)
            ->warn("Failed to start waiting download {}: {}", uuid_text(id),
                   core_error_message(started.error()));
      }
    });
  };
}

}  // namespace

std::filesystem::path QueueStore::directory() const {
  return data_dir / queues_dir_name;
}

Core::Core(std::shared_ptr<DownloadManager> download_manager,
           std::shared_ptr<QueueManager> queue_manager, std::shared_ptr<QueueScheduler> scheduler,
           std::shared_ptr<QueueStore> queue_store, std::shared_ptr<SharedSettings> settings,
           BroadcastSender<CoreEvent> event_tx, std::shared_ptr<MediaJobRegistry> media_jobs)
    : download_manager(std::move(download_manager)),
      queue_manager(std::move(queue_manager)),
      scheduler(std::move(scheduler)),
      queue_store(std::move(queue_store)),
      settings(std::move(settings)),
      event_tx(std::move(event_tx)),
      media_jobs(std::move(media_jobs)) {}

Core Core::engine_handles() const {
  Core copy = *this;
  copy.lifetime_.reset();
  return copy;
}

MediaEngine Core::media_engine() const {
  return MediaEngine{download_manager, event_tx, media_jobs, settings};
}

void Core::shutdown() const {
  if (lifetime_) lifetime_->shutdown();
}

std::shared_ptr<QueueEnginePort> Core::queue_port() const {
  return queue_port_.lock();
}

CoreStatus Core::start_queue(const Uuid& queue_id) const {
  const auto port = queue_port();
  if (!port) return fail(CoreError::invalid_operation("the engine is shutting down"));
  return queue_manager->start_queue(queue_id, *port);
}

CoreStatus Core::stop_queue(const Uuid& queue_id) const {
  const auto port = queue_port();
  if (!port) return fail(CoreError::invalid_operation("the engine is shutting down"));
  return queue_manager->stop_queue(queue_id, *port);
}

namespace {

CoreStatus make_directory(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) return fail(CoreError::io(error.message()));
  return Unit{};
}

}  // namespace

CoreResult<Core> new_core(const std::filesystem::path& data_dir, CoreOptions options) {
  const auto log = log::logger(core_log_target);
  keep_transfer_buffers_in_heap();

  BroadcastSender<CoreEvent> event_tx = make_broadcast<CoreEvent>(core_event_capacity);

  // Made private at once: a directory created with the usual mode and
  // narrowed later would be open to others for a moment.
  if (auto made = ensure_private_dir(data_dir); !made) return fail(std::move(made).error());
  // Before anything reads or repairs the store: a second engine on the same
  // directory would resume and write the same downloads.
  auto instance_lock = InstanceLock::acquire(data_dir);
  if (!instance_lock) return fail(std::move(instance_lock).error());
  if (auto made = make_directory(data_dir / queues_dir_name); !made) {
    return fail(std::move(made).error());
  }

  std::shared_ptr<SecretStore> secrets =
      options.secrets ? std::move(options.secrets) : make_keyring_secret_store(data_dir);
  auto opened = Persistence::open(data_dir, std::move(secrets), std::move(options.store));
  if (!opened) return fail(std::move(opened).error());
  std::shared_ptr<Persistence> store = std::move(opened).value();

  auto loaded_settings = store->load_settings();
  if (!loaded_settings) return fail(std::move(loaded_settings).error());
  Settings settings = std::move(loaded_settings).value();
  log->debug("Loaded settings: default_segments={}", settings.default_segments);

  // Built once the settings are known, so that their proxy choice carries
  // the first request already.
  auto client = build_client_for(settings.proxy);
  if (!client) return fail(std::move(client).error());
  std::shared_ptr<DownloadManager> manager = DownloadManager::create(
      data_dir, store, event_tx, std::move(client).value(), std::move(options.manager));
  manager->set_manager_settings(settings.temp_storage);
  manager->set_global_speed_limit(settings.global_speed_limit);
  manager->slots().set_cap(settings.max_concurrent_downloads);

  // Before anything shows, resumes or places a file under a stored name.
  clean_stored_names(*manager);
  auto restored = reset_stale_downloads(
      *store, [&manager](const Download& download) { return manager->scratch_dir_for(download); });
  if (!restored) return fail(std::move(restored).error());
  log->info("Restored {} downloads from database", restored.value().stored);
  manager->settle_left_merges();

  auto queues = load_queue_files(data_dir);
  if (!queues) return fail(std::move(queues).error());
  std::shared_ptr<QueueManager> queue_manager =
      new_queue_manager(std::move(queues).value(), event_tx, data_dir);
  auto scheduler =
      std::make_shared<QueueScheduler>(queue_manager, event_tx, std::move(options.scheduler));

  Core core(manager, queue_manager, scheduler, std::make_shared<QueueStore>(QueueStore{data_dir}),
            std::make_shared<SharedSettings>(std::move(settings)), event_tx,
            std::make_shared<MediaJobRegistry>());
  core.lifetime_ = std::make_shared<EngineLifetime>(std::move(instance_lock).value(), manager);

  auto queue_port = std::make_shared<CoreQueuePort>(core.engine_handles());
  core.queue_port_ = queue_port;
  manager->slots().set_starter(slot_starter(manager, queue_port));
  Task scheduler_task = scheduler->start_scheduler(queue_port);
  BroadcastReceiver<CoreEvent> receiver = event_tx.subscribe();
  Task listener_task = spawn_queue_advance_listener(std::move(receiver), queue_manager, queue_port);
  core.lifetime_->start(std::move(queue_port), std::move(scheduler_task), std::move(listener_task));
  return core;
}

}  // namespace velmora
