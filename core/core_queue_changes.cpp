// The engine's side of changing and deleting a queue: what the registry
// change means for the queue's downloads.

#include <utility>

#include "core/core.hpp"
#include "core/queues/queue_advance.hpp"
#include "core/runtime/log.hpp"
#include "core/store/download_columns.hpp"

namespace velmora {

CoreResult<Queue> Core::update_queue(const Uuid& queue_id, const QueueOptions& options) const {
  auto updated = queue_manager->update_queue(queue_id, options);
  if (!updated) return updated;
  const Queue& queue = updated.value();

  auto downloads = download_manager->pool()->get_queue_downloads(queue_id);
  if (!downloads) return fail(std::move(downloads).error());
  for (const Download& download : downloads.value()) {
    if (download.speed_limit || !download_manager->is_active(download.id)) continue;
    if (auto limited = update_active_speed_limit(download.id, std::nullopt, queue.speed_limit);
        !limited) {
      return fail(std::move(limited).error());
    }
  }

  if (queue_manager->is_queue_running(queue_id)) {
    if (const auto port = queue_port()) {
      if (auto advanced = advance_queue_if_running(*queue_manager, *port, queue_id); !advanced) {
        log::logger(core_log_target)
            ->warn("Failed to auto-advance queue after update: {}",
                   core_error_message(advanced.error()));
      }
    }
  }
  return updated;
}

CoreStatus Core::delete_queue(const Uuid& queue_id) const {
  if (queue_id == nil_uuid()) {
    return fail(CoreError::invalid_operation("Cannot delete default queue"));
  }
  // One column per download: a running download keeps the progress and
  // status its task writes.
  auto moved = move_queue_downloads(*download_manager->pool(), queue_id, nil_uuid());
  if (!moved) return fail(std::move(moved).error());
  return queue_manager->delete_queue(queue_id);
}

}  // namespace velmora
