#pragma once

// The weekly queue scheduler: one task that ticks every 30 s (the first tick
// at once; ticks missed while a tick ran long are taken back to back) and at
// each tick starts the queues whose schedule is due today and stops those
// whose stop time is due. See scheduler_tick.hpp for what a tick does.
//
// The tick runs on a MonotonicClock and reads the local time from a
// LocalTimeSource; both, and the period, are injectable so tests drive the
// scheduler without waiting.

#include <atomic>
#include <chrono>
#include <memory>

#include "core/queues/queue_engine_port.hpp"
#include "core/queues/queue_manager.hpp"
#include "core/queues/scheduler_local_time.hpp"
#include "core/runtime/broadcast.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/task.hpp"
#include "types/core_event.hpp"

namespace velmora {

inline constexpr const char* scheduler_log_target = "velmora_core::scheduler";
inline constexpr std::chrono::seconds scheduler_period{30};

struct SchedulerOptions {
  std::shared_ptr<MonotonicClock> clock = system_clock();
  LocalTimeSource local_now = system_local_now;
  MonotonicClock::duration period = scheduler_period;
};

class QueueScheduler {
 public:
  QueueScheduler(std::shared_ptr<QueueManager> queue_manager,
                 BroadcastSender<CoreEvent> event_sender, SchedulerOptions options = {});
  QueueScheduler(const QueueScheduler&) = delete;
  QueueScheduler& operator=(const QueueScheduler&) = delete;

  // Starts the scheduler task once and hands it to the caller, who owns it
  // (destroying it stops it). A second call logs "Scheduler already running"
  // and returns an empty task. The task keeps a weak handle to the engine
  // and ends when the engine is gone.
  Task start_scheduler(std::weak_ptr<QueueEnginePort> engine);

  bool is_running() const { return running_->load(); }

 private:
  std::shared_ptr<QueueManager> queue_manager_;
  std::shared_ptr<std::atomic<bool>> running_;
  BroadcastSender<CoreEvent> event_sender_;
  SchedulerOptions options_;
};

}  // namespace velmora
