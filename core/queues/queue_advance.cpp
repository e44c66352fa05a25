#include "core/queues/queue_advance.hpp"

#include <algorithm>
#include <exception>
#include <variant>
#include <vector>

#include "core/runtime/log.hpp"

namespace velmora {

namespace {

constexpr const char* listener_log_target = "velmora_core";

bool is_download_end(DownloadStatus status) {
  return status == DownloadStatus::Completed || status == DownloadStatus::Failed ||
         status == DownloadStatus::Cancelled;
}

CoreStatus pass_over(QueueManager& queues, QueueEnginePort& engine, const Uuid& queue_id);

}  // namespace

CoreStatus advance_queue(QueueManager& queues, QueueEnginePort& engine, const Uuid& queue_id) {
  const auto turn = queues.take_turn();
  return pass_over(queues, engine, queue_id);
}

CoreStatus advance_queue_if_running(QueueManager& queues, QueueEnginePort& engine,
                                    const Uuid& queue_id) {
  const auto turn = queues.take_turn();
  // Asked again in its turn: a stop that came meanwhile has the last word.
  if (!queues.is_queue_running(queue_id)) return Unit{};
  return pass_over(queues, engine, queue_id);
}

namespace {

CoreStatus pass_over(QueueManager& queues, QueueEnginePort& engine, const Uuid& queue_id) {
  const std::optional<Queue> queue = queues.get_queue(queue_id);
  if (!queue) return fail(CoreError::download_not_found(queue_id));

  auto listed = engine.get_queue_downloads_in(
      queue_id, {DownloadStatus::Downloading, DownloadStatus::Queued});
  if (!listed.ok()) return fail(std::move(listed).error());
  const std::vector<Download>& downloads = listed.value();

  // Judged on the stored statuses: a download started by an earlier pass
  // counts once its task has stored Downloading.
  const auto active = static_cast<std::uint64_t>(std::count_if(
      downloads.begin(), downloads.end(),
      [](const Download& download) { return download.status == DownloadStatus::Downloading; }));
  // Queued downloads whose start the engine has in hand (waiting for a
  // transfer slot, or started by an earlier pass and not stored
  // Downloading yet) are neither running nor startable, but they will run:
  // they keep their share of the queue's own limit, and the queue is not
  // finished while they wait.
  std::uint64_t held = 0;
  std::vector<const Download*> candidates;
  for (const Download& download : downloads) {
    if (download.status != DownloadStatus::Queued) continue;
    if (engine.start_under_way(download.id)) {
      ++held;
    } else {
      candidates.push_back(&download);
    }
  }
  if (queue->max_concurrent <= active + held) return Unit{};
  const std::uint64_t free_slots = queue->max_concurrent - active - held;

  std::stable_sort(candidates.begin(), candidates.end(), [](const Download* a, const Download* b) {
    return a->created_at < b->created_at;
  });

  const auto log = log::logger(queue_log_target);
  std::uint64_t started = 0;
  for (const Download* candidate : candidates) {
    if (started >= free_slots) break;
    log->info("Auto-starting next download in queue: {}", candidate->filename);
    const CoreResult<bool> resumed = engine.start_chosen(candidate->id, {DownloadStatus::Queued});
    if (resumed.ok()) {
      if (resumed.value()) ++started;
    } else {
      log->warn("Failed to auto-start download {}: {}", uuid_text(candidate->id),
                core_error_message(resumed.error()));
    }
  }

  if (started > 0) {
    log->info("Auto-started {} download(s) in queue {} ({} active, {} max)", started, queue->name,
              active + started, queue->max_concurrent);
  } else if (active == 0 && held == 0) {
    log->info("Queue '{}' has no more downloads to process, marking as completed", queue->name);
    queues.mark_queue_stopped(queue_id);
  }
  return Unit{};
}

}  // namespace

void handle_queue_advance_event(const CoreEvent& event, QueueManager& queues,
                                QueueEnginePort& engine) {
  const auto* changed = std::get_if<events::DownloadStatusChanged>(&event);
  if (changed == nullptr || !is_download_end(changed->status)) return;
  // Downloads started by hand end by the thousand with no queue started:
  // none of them needs the store read below, which on a store busy with
  // every running download's writes held this listener back long enough
  // to lose events.
  if (!queues.any_queue_running()) return;

  // A record that is gone (deleted meanwhile) or unreadable has no queue to
  // advance.
  auto record = engine.get_download(changed->id);
  if (!record.ok() || !record.value()) return;
  const Uuid queue_id = record.value()->queue_id;

  const auto log = log::logger(listener_log_target);
  log->info("Download {} finished with status {}, checking queue {} for next downloads",
            uuid_text(changed->id), download_status_name(changed->status), uuid_text(queue_id));
  if (!queues.is_queue_running(queue_id)) return;

  if (const CoreStatus advanced = advance_queue_if_running(queues, engine, queue_id);
      !advanced.ok()) {
    log->warn("Failed to auto-advance queue {}: {}", uuid_text(queue_id),
              core_error_message(advanced.error()));
  }
}

void advance_running_queues(QueueManager& queues, QueueEnginePort& engine) {
  const auto log = log::logger(listener_log_target);
  for (const Queue& queue : queues.get_queues()) {
    if (!queues.is_queue_running(queue.id)) continue;
    if (const CoreStatus advanced = advance_queue_if_running(queues, engine, queue.id);
        !advanced.ok()) {
      log->warn("Failed to auto-advance queue {}: {}", uuid_text(queue.id),
                core_error_message(advanced.error()));
    }
  }
}

Task spawn_queue_advance_listener(BroadcastReceiver<CoreEvent> receiver,
                                  std::shared_ptr<QueueManager> queues,
                                  std::weak_ptr<QueueEnginePort> engine) {
  return Task("queue-advance-listener", [receiver = std::move(receiver), queues = std::move(queues),
                                         engine = std::move(engine)](std::stop_token stop) mutable {
    const auto log = log::logger(listener_log_target);
    for (;;) {
      Received<CoreEvent> received = receiver.recv(stop);
      if (received.is_stopped()) return;
      if (received.is_closed()) {
        log->info("Event channel closed, stopping queue advance listener");
        return;
      }
      if (received.is_lagged()) {
        log->warn("Queue advance listener lagged by {} messages", received.missed());
      }
      const std::shared_ptr<QueueEnginePort> port = engine.lock();
      if (!port) return;  // the engine is being taken down
      // One bad event must not end the listener for the rest of the run.
      try {
        // The ends among the lost events are unknown: every running queue
        // is looked at again, on the stored statuses.
        if (received.is_lagged()) {
          advance_running_queues(*queues, *port);
        } else {
          handle_queue_advance_event(*received, *queues, *port);
        }
      } catch (const std::exception& error) {
        log->warn("Queue advance failed on an event: {}", error.what());
      } catch (...) {
        log->warn("Queue advance failed on an event");
      }
    }
  });
}

}  // namespace velmora
