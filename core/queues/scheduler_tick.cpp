#include "core/queues/scheduler_tick.hpp"

#include <algorithm>

#include "core/queues/scheduler.hpp"
#include "core/runtime/log.hpp"

namespace velmora {

namespace {

bool runs_today(const Schedule& schedule, Weekday today) {
  return schedule.enabled &&
         std::find(schedule.days.begin(), schedule.days.end(), today) != schedule.days.end();
}

void start_scheduled_queue(QueueManager& queues, QueueEnginePort& engine,
                           const BroadcastSender<CoreEvent>& event_sender, const Queue& queue,
                           TimeOfDay start_time) {
  const auto log = log::logger(scheduler_log_target);
  log->info("Scheduler: Starting queue '{}' at scheduled time {}", queue.name,
            time_of_day_text(start_time));
  if (const CoreStatus started = queues.start_queue(queue.id, engine); !started.ok()) {
    log->warn("Failed to start scheduled queue '{}': {}", queue.name,
              core_error_message(started.error()));
    return;
  }
  // start_queue has announced it already; a scheduled start is announced a
  // second time, which listeners rely on.
  event_sender.send(events::QueueStarted{queue.id});
}

void stop_scheduled_queue(QueueManager& queues, QueueEnginePort& engine, const Queue& queue,
                          TimeOfDay stop_time) {
  const auto log = log::logger(scheduler_log_target);
  log->info("Scheduler: Stopping queue '{}' at scheduled time {}", queue.name,
            time_of_day_text(stop_time));
  // As the user's stop: after any start or advance under way, and pausing
  // what waits for a transfer slot as well as what runs.
  const auto turn = queues.take_turn();
  auto downloads = engine.get_queue_downloads(queue.id);
  if (!downloads.ok()) {
    // Left running: the next tick inside the window tries again.
    log->warn("Failed to stop scheduled queue '{}': {}", queue.name,
              core_error_message(downloads.error()));
    return;
  }
  for (const Uuid& download : stop_order(downloads.value(), engine)) {
    if (const CoreStatus paused = engine.pause_download(download); !paused.ok()) {
      log->warn("Failed to pause download {}: {}", uuid_text(download),
                core_error_message(paused.error()));
    }
  }
  queues.mark_queue_stopped(queue.id);
}

}  // namespace

void run_scheduler_tick(QueueManager& queues, QueueEnginePort& engine,
                        const BroadcastSender<CoreEvent>& event_sender, LocalMoment now) {
  for (const Queue& queue : queues.get_queues()) {
    if (!queue.schedule || !runs_today(*queue.schedule, now.weekday)) continue;
    const Schedule& schedule = *queue.schedule;

    // Both rules use the state before this tick touched the queue: a queue
    // started here is not stopped at the same tick.
    const bool was_running = queues.is_queue_running(queue.id);
    if (schedule.start_time && !was_running &&
        is_schedule_time_due(*schedule.start_time, now.time_of_day)) {
      start_scheduled_queue(queues, engine, event_sender, queue, *schedule.start_time);
    }
    if (schedule.stop_time && was_running &&
        is_schedule_time_due(*schedule.stop_time, now.time_of_day)) {
      stop_scheduled_queue(queues, engine, queue, *schedule.stop_time);
    }
  }
}

}  // namespace velmora
