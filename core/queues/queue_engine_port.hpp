#pragma once

// What the queue code (queue start and stop, the queue advance, the weekly
// scheduler) needs of the engine. The engine object implements it; tests
// hand in an in-memory fake, so queues are exercised without the store,
// the download manager or any HTTP.
//
// Contract for implementers:
// - Every call may touch the store or the registry of running downloads,
//   but none may wait for a transfer to run, to pause or to end. The
//   queue-advance listener handles one event at a time and calls
//   `start_chosen` from inside that handling: a start that has to be
//   deferred (the previous task of that id is still winding down) must be
//   handed off, not waited for.
// - Calls come from the scheduler thread, the listener thread and command
//   threads at the same time.
// - Long-lived queue tasks keep only a std::weak_ptr to the port: the
//   engine owns those tasks, and a strong handle would keep it alive.

#include <algorithm>
#include <optional>
#include <vector>

#include "types/core_error.hpp"
#include "types/download.hpp"
#include "types/uuid.hpp"

namespace velmora {

class QueueEnginePort {
 public:
  virtual ~QueueEnginePort() = default;

  // Every stored download whose `queue_id` is `queue_id`, newest
  // `created_at` first, each with its segments. DatabaseError on failure.
  virtual CoreResult<std::vector<Download>> get_queue_downloads(const Uuid& queue_id) = 0;

  // The same list narrowed to the downloads in one of `statuses`. The queue
  // advance asks only for those it starts or counts: a queue may hold years
  // of finished downloads. The default filters the whole list.
  virtual CoreResult<std::vector<Download>> get_queue_downloads_in(
      const Uuid& queue_id, const std::vector<DownloadStatus>& statuses) {
    auto listed = get_queue_downloads(queue_id);
    if (!listed.ok()) return listed;
    std::erase_if(listed.value(), [&](const Download& download) {
      return std::find(statuses.begin(), statuses.end(), download.status) == statuses.end();
    });
    return listed;
  }

  // The stored download, or nullopt when no row has that id.
  virtual CoreResult<std::optional<Download>> get_download(const Uuid& id) = 0;

  // Starts (or wakes) a download the caller chose because its stored
  // status was one of `chosen_by`, as read a moment ago: the engine goes
  // ahead only while the stored status still is one of them, so a list read
  // before never starts a download that completed or is transferring since.
  // True when the start is under way (or waits for a transfer slot); false
  // when the status moved on and nothing was done. Returns without waiting
  // for the transfer.
  virtual CoreResult<bool> start_chosen(const Uuid& id,
                                        const std::vector<DownloadStatus>& chosen_by) = 0;

  // Stores Queued over a download a queue start chose because its stored
  // status was one of `chosen_by` (while it still is one of them), and
  // announces it: the download waits for its queue's turn, which the queue
  // advance gives it. True when written; false when the status moved on.
  virtual CoreResult<bool> wait_queue_turn(const Uuid& id,
                                           const std::vector<DownloadStatus>& chosen_by) = 0;

  // The engine's pause_download.
  virtual CoreStatus pause_download(const Uuid& id) = 0;

  // Whether a start of the download waits for one of the engine's transfer
  // slots (max_concurrent_downloads). It is stored Queued meanwhile, and
  // its turn starts it without the queue's help.
  virtual bool waits_for_slot(const Uuid& id) {
    (void)id;
    return false;
  }

  // Whether the engine has a start of the download in hand: it waits for a
  // transfer slot, was just handed one, or its transfer is set up. Stored
  // Queued meanwhile, it is about to run.
  virtual bool start_under_way(const Uuid& id) { return waits_for_slot(id); }
};

}  // namespace velmora
