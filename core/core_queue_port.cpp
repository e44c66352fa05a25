/*
 * Lets queue code drive the engine: listings and rows are read straight from the store, while
 * starts, waits and pauses go through the engine, which also handles slots and status events.
 */
#include "core/core_queue_port.hpp"

namespace velmora {

CoreResult<std::vector<Download>> CoreQueuePort::get_queue_downloads(const Uuid& queue_id) {
  return core_.download_manager->pool()->get_queue_downloads(queue_id);
}

CoreResult<std::vector<Download>> CoreQueuePort::get_queue_downloads_in(
    const Uuid& queue_id, const std::vector<DownloadStatus>& statuses) {
  return core_.download_manager->pool()->get_queue_downloads_in(queue_id, statuses);
}

CoreResult<std::optional<Download>> CoreQueuePort::get_download(const Uuid& id) {
  return core_.download_manager->pool()->get_download(id);
}

CoreResult<bool> CoreQueuePort::start_chosen(const Uuid& id,
                                             const std::vector<DownloadStatus>& chosen_by) {
  // An empty list counts as the user's own resume, so a queue must name the statuses it chose
  // from.
  return core_.start_chosen_download(id, chosen_by);
}

CoreResult<bool> CoreQueuePort::wait_queue_turn(const Uuid& id,
                                                const std::vector<DownloadStatus>& chosen_by) {
  return core_.wait_queue_turn(id, chosen_by);
}

CoreStatus CoreQueuePort::pause_download(const Uuid& id) {
  return core_.pause_download(id);
}

bool CoreQueuePort::waits_for_slot(const Uuid& id) {
  // Stored Queued alone can't tell this, since wait_queue_turn writes it too without asking for a
  // slot.
  return core_.download_manager->slots().is_waiting(id);
}

bool CoreQueuePort::start_under_way(const Uuid& id) {
  const TransferSlots& slots = core_.download_manager->slots();
  // A download handed a slot but without a task yet shows only in holds.
  return slots.is_waiting(id) || slots.holds(id) || core_.download_manager->is_active(id) ||
         core_.media_jobs->contains(id);
}

}  // namespace velmora
