// Starting and stopping a queue by hand (or by its schedule): the running
// set, the announcement and the downloads it resumes or pauses.

#include <algorithm>
#include <mutex>
#include <vector>

#include "core/queues/queue_manager.hpp"
#include "core/runtime/log.hpp"

namespace velmora {

namespace {

const std::vector<DownloadStatus>& startable_statuses() {
  static const std::vector<DownloadStatus> statuses{DownloadStatus::Paused, DownloadStatus::Failed,
                                                    DownloadStatus::Queued};
  return statuses;
}

bool is_startable(DownloadStatus status) {
  const auto& statuses = startable_statuses();
  return std::find(statuses.begin(), statuses.end(), status) != statuses.end();
}

}  // namespace

std::unique_lock<std::mutex> QueueManager::take_turn() const {
  return std::unique_lock(turn_mutex_);
}

CoreStatus QueueManager::start_queue(const Uuid& id, QueueEnginePort& engine) {
  const std::optional<Queue> queue = get_queue(id);
  if (!queue) return fail(CoreError::download_not_found(id));

  const auto turn = take_turn();
  {
    std::unique_lock lock(running_mutex_);
    running_queues_.insert(id);
  }
  event_sender_.send(events::QueueStarted{id});

  const auto log = log::logger(queue_log_target);
  log->info("Started queue: {} (max_concurrent: {})", queue->name, queue->max_concurrent);

  auto downloads = engine.get_queue_downloads(id);
  if (!downloads.ok()) return fail(std::move(downloads).error());

  // The store lists newest first, and that is the order they are resumed in.
  std::vector<const Download*> startable;
  for (const Download& download : downloads.value()) {
    if (is_startable(download.status)) startable.push_back(&download);
  }
  log->info("Found {} startable downloads in queue", startable.size());

  std::uint32_t started = 0;
  auto next = startable.begin();
  for (; next != startable.end() && started < queue->max_concurrent; ++next) {
    const Download* download = *next;
    log->info("Starting download: {}", download->filename);
    // The list was read before these starts: a download another start ran
    // to its end meanwhile is left as it is, and takes no place.
    const CoreResult<bool> resumed = engine.start_chosen(download->id, startable_statuses());
    if (resumed.ok()) {
      if (resumed.value()) ++started;
    } else {
      log->warn("Failed to start download {}: {}", uuid_text(download->id),
                core_error_message(resumed.error()));
    }
  }
  log->info("Started {} downloads", started);

  // The rest wait for their turn, stored Queued: the advance starts only
  // Queued downloads, and left Paused or Failed they were never reached
  // and the queue completed without them. A download the user pauses
  // meanwhile leaves its turn.
  static const std::vector<DownloadStatus> stopped_statuses{DownloadStatus::Paused,
                                                            DownloadStatus::Failed};
  std::size_t waiting = 0;
  for (; next != startable.end(); ++next) {
    const Download* download = *next;
    if (download->status == DownloadStatus::Queued) {
      ++waiting;
      continue;
    }
    const CoreResult<bool> marked = engine.wait_queue_turn(download->id, stopped_statuses);
    if (!marked.ok()) {
      log->warn("Failed to queue download {}: {}", uuid_text(download->id),
                core_error_message(marked.error()));
    } else if (marked.value()) {
      ++waiting;
    }
  }
  if (waiting > 0) log->info("{} downloads wait for their turn in queue {}", waiting, queue->name);
  return Unit{};
}

std::vector<Uuid> stop_order(const std::vector<Download>& downloads, QueueEnginePort& engine) {
  std::vector<Uuid> order;
  for (const Download& download : downloads) {
    if (download.status == DownloadStatus::Queued && engine.start_under_way(download.id)) {
      order.push_back(download.id);
    }
  }
  for (const Download& download : downloads) {
    if (download.status == DownloadStatus::Downloading) order.push_back(download.id);
  }
  return order;
}

CoreStatus QueueManager::stop_queue(const Uuid& id, QueueEnginePort& engine) {
  // After any start or advance of the queue under way: what it starts is
  // then listed below and paused, and nothing starts after it.
  const auto turn = take_turn();
  // Stopped before anything can fail: a queue the user stopped must not go
  // on advancing because its downloads could not be listed or paused.
  mark_queue_stopped(id);

  auto downloads = engine.get_queue_downloads(id);
  if (!downloads.ok()) return fail(std::move(downloads).error());
  for (const Uuid& download : stop_order(downloads.value(), engine)) {
    CoreStatus paused = engine.pause_download(download);
    if (!paused.ok()) return paused;
  }
  return Unit{};
}

}  // namespace velmora
