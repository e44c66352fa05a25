#pragma once

// The engine as the queue code sees it: the store's queue listings and the
// engine's resume and pause, on a copy of the engine's handles that does
// not keep the engine running.

#include <optional>
#include <vector>

#include "core/core.hpp"
#include "core/queues/queue_engine_port.hpp"

namespace velmora {

class CoreQueuePort final : public QueueEnginePort {
 public:
  explicit CoreQueuePort(Core core) : core_(std::move(core)) {}

  CoreResult<std::vector<Download>> get_queue_downloads(const Uuid& queue_id) override;
  CoreResult<std::vector<Download>> get_queue_downloads_in(
      const Uuid& queue_id, const std::vector<DownloadStatus>& statuses) override;
  CoreResult<std::optional<Download>> get_download(const Uuid& id) override;
  CoreResult<bool> start_chosen(const Uuid& id,
                                const std::vector<DownloadStatus>& chosen_by) override;
  CoreResult<bool> wait_queue_turn(const Uuid& id,
                                   const std::vector<DownloadStatus>& chosen_by) override;
  CoreStatus pause_download(const Uuid& id) override;
  bool waits_for_slot(const Uuid& id) override;
  bool start_under_way(const Uuid& id) override;

 private:
  Core core_;
};

}  // namespace velmora
