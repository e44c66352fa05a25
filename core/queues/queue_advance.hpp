#pragma once

// The queue advance keeps a started queue's downloads flowing: whenever one
// of its downloads ends (Completed, Failed or Cancelled) the queue's oldest
// Queued downloads are started until its concurrency limit is reached, and a
// queue left with nothing to start and nothing downloading is marked
// stopped, which announces QueueCompleted.
//
// The listener is one task reading the engine's event broadcast, one event
// at a time: every start that an event causes is made before the next event
// is read. Events the passes cause themselves (Downloading, QueueCompleted)
// never start another pass. A listener that fell behind the channel (the
// lost events are counted, not known) passes over every running queue
// instead, so no end it missed leaves a queue stalled.

#include <memory>

#include "core/queues/queue_engine_port.hpp"
#include "core/queues/queue_manager.hpp"
#include "core/runtime/broadcast.hpp"
#include "core/runtime/task.hpp"
#include "types/core_error.hpp"
#include "types/core_event.hpp"
#include "types/uuid.hpp"

namespace velmora {

// One pass over a queue, judged on the stored statuses, in the queue's
// turn (QueueManager::take_turn). It does not check that the queue is
// running. DownloadNotFound (with the queue id) for a queue the registry
// lacks; the store's error when the queue's downloads cannot be listed.
CoreStatus advance_queue(QueueManager& queues, QueueEnginePort& engine, const Uuid& queue_id);

// The pass for a queue that is still running once its turn has come, and
// nothing for one a stop took out of the running set meanwhile: what the
// listener and a change of a running queue run.
CoreStatus advance_queue_if_running(QueueManager& queues, QueueEnginePort& engine,
                                    const Uuid& queue_id);

// What the listener does with one event: the end of a download of a running
// queue advances that queue; everything else is ignored, without a look at
// the store while no queue runs at all.
void handle_queue_advance_event(const CoreEvent& event, QueueManager& queues,
                                QueueEnginePort& engine);

// One pass over every running queue: what the listener does when it lost
// events, since any of them may have been the end of a queue's download.
void advance_running_queues(QueueManager& queues, QueueEnginePort& engine);

// Starts the listener on `receiver` (subscribed by the caller, so the
// listener sees exactly the events sent after that). It ends when the
// channel closes, when the returned task is asked to stop, or when the
// engine behind `engine` is gone.
Task spawn_queue_advance_listener(BroadcastReceiver<CoreEvent> receiver,
                                  std::shared_ptr<QueueManager> queues,
                                  std::weak_ptr<QueueEnginePort> engine);

}  // namespace velmora
