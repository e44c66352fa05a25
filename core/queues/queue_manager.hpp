#pragma once

// The queue registry: every known queue, in memory for the life of the
// engine, plus the set of queues that are started (running). Shared by the
// engine object, the scheduler task and the queue-advance listener through
// one std::shared_ptr.
//
// The queue map and the running set sit behind two independent locks that
// are never held together, and neither is held across a file write, a store
// read or a download start. Which queues were running is not persisted:
// every engine start begins with none running.
//
// Starting, advancing and stopping a queue take turns (take_turn()): each
// runs whole, store reads, starts and pauses included, before the next
// begins. A stop that has returned therefore leaves no start of its queue
// still to come from a start or an advance that read the queue running
// just before. The engine's starts and pauses never wait for a transfer
// and never take the turn themselves.
//
// The registry keeps the queue files ("<data dir>/queues/<id>.json") in step
// with create, update and delete. Loading them at start-up is the caller's
// job (load_queue_files); the built-in default queue gets no file until it
// is first updated.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <boost/uuid/uuid_hash.hpp>

#include "core/queues/queue_engine_port.hpp"
#include "core/runtime/broadcast.hpp"
#include "types/core_error.hpp"
#include "types/core_event.hpp"
#include "types/queue.hpp"
#include "types/uuid.hpp"

namespace velmora {

inline constexpr const char* queue_log_target = "velmora_core::queue";

// Defaults of a queue made by create_queue.
inline constexpr const char* default_queue_color = "#49ab84";
inline constexpr std::uint32_t new_queue_max_concurrent = 2;

// The built-in queue under the nil id: "Default", "#49ab84", 4 at a time,
// nothing else set, created now.
Queue default_queue();

class QueueManager {
 public:
  using QueueMap = std::unordered_map<Uuid, Queue, boost::hash<Uuid>>;

  QueueManager(QueueMap queues, BroadcastSender<CoreEvent> event_sender,
               std::filesystem::path data_dir);
  QueueManager(const QueueManager&) = delete;
  QueueManager& operator=(const QueueManager&) = delete;

  // ---- Lookups (never fail) -------------------------------------------------

  std::optional<Queue> get_queue(const Uuid& id) const;
  // Copies of every queue in the map's own order, which is not sorted.
  std::vector<Queue> get_queues() const;
  bool is_queue_running(const Uuid& id) const;
  // Whether any queue is started: asked before anything is read for a queue.
  bool any_queue_running() const;

  // ---- Running state ---------------------------------------------------------

  // Marks the queue running, sends QueueStarted and resumes up to
  // `max_concurrent` of its Paused, Failed and Queued downloads, newest
  // first; downloads already Downloading do not count. A resume that fails
  // is logged and skipped. The startable downloads beyond the limit are
  // stored Queued (wait_queue_turn), so that the queue advance starts them
  // as the queue's downloads end: the start takes every one of them, not
  // only the first `max_concurrent`. DownloadNotFound (with the queue id)
  // for an unknown queue; the store's error when the downloads cannot be
  // listed, in which case the queue stays running.
  CoreStatus start_queue(const Uuid& id, QueueEnginePort& engine);

  // Takes the queue out of the running set and sends QueueCompleted,
  // whether or not it was running or even exists.
  void mark_queue_stopped(const Uuid& id);

  // The user's stop: mark_queue_stopped, then pause what of the queue runs
  // or is about to run (stop_order()). The first failure ends it (the queue
  // stays stopped, the downloads before it stay paused).
  CoreStatus stop_queue(const Uuid& id, QueueEnginePort& engine);

  // The turn that starts, advances and stops of queues take one after
  // another; held while one of them runs.
  [[nodiscard]] std::unique_lock<std::mutex> take_turn() const;

  // ---- Changes, kept in step with the queue files --------------------------

  // A new queue (fresh v4 id, created now) named `name`; the options' name
  // and segment count are not used. The queue is registered before its file
  // is written and stays registered when the write fails (that error is
  // returned).
  CoreResult<Queue> create_queue(std::string name, const QueueOptions& options);

  // Replaces every field the options give (an explicit null clears the
  // icon, the speed limit and the schedule; the segment count is never
  // applied), then rewrites
  // the queue's file. DownloadNotFound for an unknown id; a failed write
  // returns its error and the registry keeps the new values. Advancing a
  // running queue after the change is the caller's (advance_queue).
  CoreResult<Queue> update_queue(const Uuid& id, const QueueOptions& options);

  // Registers `queue` under its id, replacing a queue registered there (its
  // running state stays as it is), then writes its file. A failed write is
  // returned; the registry keeps the queue.
  CoreStatus put_queue(const Queue& queue);

  // Removes the queue from the registry and the running set (no
  // QueueCompleted) and deletes its file. The default queue is refused with
  // InvalidOperation "Cannot delete default queue"; an unknown id is no
  // error. Moving the queue's downloads elsewhere is the caller's.
  CoreStatus delete_queue(const Uuid& id);

  const std::filesystem::path& data_dir() const { return data_dir_; }

 private:
  mutable std::shared_mutex queue_map_mutex_;
  QueueMap queue_map_;
  mutable std::mutex turn_mutex_;
  mutable std::shared_mutex running_mutex_;
  std::unordered_set<Uuid, boost::hash<Uuid>> running_queues_;
  BroadcastSender<CoreEvent> event_sender_;
  std::filesystem::path data_dir_;
};

// What a stop pauses of a queue's `downloads` (as listed, newest first),
// in the order it pauses them: first the Queued ones whose start the engine
// has in hand (waiting for a transfer slot, or just handed one), then the
// Downloading ones. The waits go first so that the slots the running ones
// give back never reach them. Queued downloads the engine does not hold
// wait for a start of the queue and stay as they are.
std::vector<Uuid> stop_order(const std::vector<Download>& downloads, QueueEnginePort& engine);

// The registry of a starting engine: `loaded` (the queue files, in the
// order read) keyed by id, a later file replacing an earlier one with the
// same id, plus default_queue() when no file holds the nil id. Nothing is
// written.
std::shared_ptr<QueueManager> new_queue_manager(std::vector<Queue> loaded,
                                                BroadcastSender<CoreEvent> event_sender,
                                                std::filesystem::path data_dir);

}  // namespace velmora
