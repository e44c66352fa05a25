#pragma once

// One tick of the queue scheduler, judged against one reading of the local
// time. For each queue (a snapshot of the registry, in its order) whose
// schedule is enabled and lists today:
// - start: when the start time is due and the queue is not running, start
//   it and send one more QueueStarted (a scheduled start is announced
//   twice);
// - stop: when the stop time is due and the queue was running before the
//   start step, pause its Downloading downloads (newest first), then mark
//   it stopped. Queued and Paused downloads are left alone.
// Every failure is logged and the tick goes on.

#include "core/queues/queue_engine_port.hpp"
#include "core/queues/queue_manager.hpp"
#include "core/queues/scheduler_local_time.hpp"
#include "core/runtime/broadcast.hpp"
#include "types/core_event.hpp"

namespace velmora {

void run_scheduler_tick(QueueManager& queues, QueueEnginePort& engine,
                        const BroadcastSender<CoreEvent>& event_sender, LocalMoment now);

}  // namespace velmora
