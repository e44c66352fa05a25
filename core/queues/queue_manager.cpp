/*
 * Builds the queue registry a starting engine uses and answers lookups on it. Lookups hold a
 * shared lock just long enough to copy, so a returned queue is a snapshot that later updates do
 * not reach. The running set has its own lock and holds ids alone, so whether a queue runs is
 * asked separately from its settings.
 */
#include "core/queues/queue_manager.hpp"

#include <mutex>
#include <utility>

#include "types/time_text.hpp"

namespace velmora {

Queue default_queue() {
  Queue queue;
  queue.id = nil_uuid();
  queue.name = "Default";
  queue.color = default_queue_color;
  queue.max_concurrent = 4;
  queue.post_action = PostAction{};
  queue.created_at = utc_now();
  return queue;
}

QueueManager::QueueManager(QueueMap queues, BroadcastSender<CoreEvent> event_sender,
                           std::filesystem::path data_dir)
    : queue_map_(std::move(queues)),
      event_sender_(std::move(event_sender)),
      data_dir_(std::move(data_dir)) {}

std::optional<Queue> QueueManager::get_queue(const Uuid& id) const {
  std::shared_lock lock(queue_map_mutex_);
  const auto found = queue_map_.find(id);
  if (found == queue_map_.end()) return std::nullopt;
  return found->second;
}

std::vector<Queue> QueueManager::get_queues() const {
  std::shared_lock lock(queue_map_mutex_);
  std::vector<Queue> queues;
  queues.reserve(queue_map_.size());
  for (const auto& [id, queue] : queue_map_) queues.push_back(queue);
  return queues;
}

bool QueueManager::is_queue_running(const Uuid& id) const {
  std::shared_lock lock(running_mutex_);
  // An id the registry does not know simply reads as not running.
  return running_queues_.contains(id);
}

bool QueueManager::any_queue_running() const {
  std::shared_lock lock(running_mutex_);
  return !running_queues_.empty();
}

void QueueManager::mark_queue_stopped(const Uuid& id) {
  {
    // The inner block releases the lock before the event goes out, so a listener that asks
    // is_queue_running in response neither waits for this call nor finds the id still in the set.
    std::unique_lock lock(running_mutex_);
    running_queues_.erase(id);
  }
  event_sender_.send(events::QueueCompleted{id});
}

std::shared_ptr<QueueManager> new_queue_manager(std::vector<Queue> loaded,
                                                BroadcastSender<CoreEvent> event_sender,
                                                std::filesystem::path data_dir) {
  QueueManager::QueueMap queues;
  for (Queue& queue : loaded) {
    // Copied out first, so the key does not depend on a queue that is being moved from.
    const Uuid id = queue.id;
    queues.insert_or_assign(id, std::move(queue));
  }
  if (!queues.contains(nil_uuid())) queues.emplace(nil_uuid(), default_queue());
  return std::make_shared<QueueManager>(std::move(queues), std::move(event_sender),
                                        std::move(data_dir));
}

}  // namespace velmora
