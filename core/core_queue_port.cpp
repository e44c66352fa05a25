#include "core/core_queue_port.hpp"

namespace velmora {

CoreResult<std::vector<Download>> CoreQueuePort::get_queue_downloads(const Uuid& queue_id) {
  return core_.download_manager->pool()->get_queue_downloads(queue_id);
}

CoreResult<std::optional<Download>> CoreQueuePort::get_download(const Uuid& id) {
  return core_.download_manager->pool()->get_download(id);
}

CoreStatus CoreQueuePort::resume_download(const Uuid& id) {
  return core_.resume_download(id);
}

CoreStatus CoreQueuePort::pause_download(const Uuid& id) {
  return core_.pause_download(id);
}

}  // namespace velmora
