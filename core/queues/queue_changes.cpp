// Creating, changing and deleting queues: the registry first, then the
// queue file, so a failed write leaves the registry's version in force for
// this run.

#include <mutex>
#include <utility>

#include "core/queues/queue_manager.hpp"
#include "core/runtime/log.hpp"
#include "core/store/queue_files.hpp"
#include "types/time_text.hpp"

namespace velmora {

CoreResult<Queue> QueueManager::create_queue(std::string name, const QueueOptions& options) {
  Queue queue;
  queue.id = new_uuid_v4();
  queue.name = std::move(name);
  queue.color = options.color.value_or(default_queue_color);
  // A new queue has no earlier value to keep, so absent and null need no telling apart here,
  // unlike in update_queue.
  queue.icon = options.icon.as_optional();
  queue.max_concurrent = options.max_concurrent.value_or(new_queue_max_concurrent);
  queue.speed_limit = options.speed_limit.as_optional();
  queue.schedule = options.schedule.as_optional();
  queue.post_action = options.post_action.value_or(PostAction{});
  queue.created_at = utc_now();

  {
    // Held for the insert alone: the file is written from the local copy, so other users of the
    // map do not wait for the disk.
    std::unique_lock lock(queue_map_mutex_);
    queue_map_.insert_or_assign(queue.id, queue);
  }
  if (CoreStatus saved = save_queue_file(data_dir_, queue); !saved.ok()) {
    return fail(std::move(saved).error());
  }
  return queue;
}

CoreResult<Queue> QueueManager::update_queue(const Uuid& id, const QueueOptions& options) {
  log::logger(queue_log_target)
      ->info("update_queue: id={}, options={}", uuid_text(id), debug_text(options));

  Queue updated;
  {
    std::unique_lock lock(queue_map_mutex_);
    const auto found = queue_map_.find(id);
    // An unknown id ends here, before any field or file changes; the error is the download one,
    // carrying the queue's id.
    if (found == queue_map_.end()) return fail(CoreError::download_not_found(id));
    Queue& queue = found->second;
    if (options.name) queue.name = *options.name;
    if (options.color) queue.color = *options.color;
    // An explicit null takes the value away: a schedule switched off in the
    // page must stop starting the queue.
    if (!options.icon.is_absent()) queue.icon = options.icon.as_optional();
    if (options.max_concurrent) queue.max_concurrent = *options.max_concurrent;
    if (!options.speed_limit.is_absent()) queue.speed_limit = options.speed_limit.as_optional();
    if (!options.schedule.is_absent()) queue.schedule = options.schedule.as_optional();
    if (options.post_action) queue.post_action = *options.post_action;
    // Copied under the lock, so the file and the returned queue show one state even if another
    // thread changes the entry right after.
    updated = queue;
  }
  if (CoreStatus saved = save_queue_file(data_dir_, updated); !saved.ok()) {
    return fail(std::move(saved).error());
  }
  return updated;
}

// Replaces the whole entry or adds a missing one; unlike update_queue, it merges nothing and
// accepts an unknown id.
CoreStatus QueueManager::put_queue(const Queue& queue) {
  {
    std::unique_lock lock(queue_map_mutex_);
    queue_map_.insert_or_assign(queue.id, queue);
  }
  return save_queue_file(data_dir_, queue);
}

CoreStatus QueueManager::delete_queue(const Uuid& id) {
  // The default queue is the one with the nil id; it is refused before the registry or its file is
  // touched.
  if (id == nil_uuid()) return fail(CoreError::invalid_operation("Cannot delete default queue"));
  {
    std::unique_lock lock(queue_map_mutex_);
    queue_map_.erase(id);
  }
  {
    // Taken once the map lock is released, so the two are never held together here. Erasing an id
    // that is not in the set does nothing, so a stopped queue takes the same path.
    std::unique_lock lock(running_mutex_);
    running_queues_.erase(id);
  }
  return delete_queue_file(data_dir_, id);
}

}  // namespace velmora
