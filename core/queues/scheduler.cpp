#include "core/queues/scheduler.hpp"

#include <exception>
#include <utility>

#include "core/queues/scheduler_tick.hpp"
#include "core/runtime/log.hpp"

namespace velmora {

namespace {

struct SchedulerLoop {
  std::shared_ptr<std::atomic<bool>> running;
  std::shared_ptr<QueueManager> queues;
  BroadcastSender<CoreEvent> event_sender;
  SchedulerOptions options;
  std::weak_ptr<QueueEnginePort> engine;

  void operator()(std::stop_token stop) const {
    const auto log = log::logger(scheduler_log_target);
    // Each deadline is the previous one plus the period, however late the
    // tick was taken, so ticks missed during a long tick follow back to
    // back; the first deadline is now, so the first tick is immediate.
    MonotonicClock::time_point deadline = options.clock->now();
    while (options.clock->sleep_until(stop, deadline)) {
      deadline += options.period;
      if (!running->load()) {
        log->info("Scheduler stopped");
        return;
      }
      const std::shared_ptr<QueueEnginePort> port = engine.lock();
      if (!port) return;  // the engine is being taken down
      // A failing tick must not end the scheduler for the rest of the run.
      try {
        run_scheduler_tick(*queues, *port, event_sender, options.local_now());
      } catch (const std::exception& error) {
        log->warn("Scheduler tick failed: {}", error.what());
      } catch (...) {
        log->warn("Scheduler tick failed");
      }
    }
  }
};

}  // namespace

QueueScheduler::QueueScheduler(std::shared_ptr<QueueManager> queue_manager,
                               BroadcastSender<CoreEvent> event_sender, SchedulerOptions options)
    : queue_manager_(std::move(queue_manager)),
      running_(std::make_shared<std::atomic<bool>>(false)),
      event_sender_(std::move(event_sender)),
      options_(std::move(options)) {}

Task QueueScheduler::start_scheduler(std::weak_ptr<QueueEnginePort> engine) {
  const auto log = log::logger(scheduler_log_target);
  if (running_->exchange(true)) {
    log->info("Scheduler already running");
    return Task();
  }
  log->info("Starting queue scheduler");
  return Task("queue-scheduler",
              SchedulerLoop{running_, queue_manager_, event_sender_, options_, std::move(engine)});
}

}  // namespace velmora
