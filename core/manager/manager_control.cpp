// Steering running downloads: wake-up, pause, cancel and live speed limits.

#include <mutex>
#include <utility>

#include "core/manager/manager.hpp"
#include "core/runtime/log.hpp"
#include "core/store/optional_text.hpp"
#include "core/store/status_writes.hpp"

namespace velmora {

namespace {

std::shared_ptr<spdlog::logger> manager_log() {
  return log::logger(manager_log_target);
}

// What a late pause or cancel must not replace: the outcome the task stored.
const std::vector<DownloadStatus>& task_outcomes() {
  static const std::vector<DownloadStatus> kept{DownloadStatus::Completed, DownloadStatus::Failed};
  return kept;
}

// A wake-up must not announce Downloading over any ending.
const std::vector<DownloadStatus>& endings() {
  static const std::vector<DownloadStatus> kept{DownloadStatus::Completed, DownloadStatus::Failed,
                                                DownloadStatus::Cancelled};
  return kept;
}

events::DownloadStatusChanged status_event(const Uuid& id, DownloadStatus status) {
  return events::DownloadStatusChanged{id, status, std::nullopt};
}

}  // namespace

bool DownloadManager::wake_download(const Uuid& id, std::optional<std::uint64_t> speed_limit) {
  std::lock_guard lock(registry_mutex_);
  const auto found = active_.find(id);
  if (found == active_.end()) return false;
  Entry& entry = found->second;
  if (entry.download.signals.merging->load()) return true;
  entry.pause_wanted = false;
  entry.download.signals.clear_pause();
  manager_log()->info("Unpaused running download {}", uuid_text(id));
  if (speed_limit) entry.download.rate_limiter->set_rate_limit(*speed_limit);
  // Under the lock, so that a later pause's write cannot be overtaken.
  auto written =
      update_status_unless(*pool_, id, DownloadStatus::Downloading, std::nullopt, endings());
  if (written && written.value()) send(status_event(id, DownloadStatus::Downloading));
  return true;
}

CoreStatus DownloadManager::pause_active_download(const Uuid& id) {
  {
    std::lock_guard lock(registry_mutex_);
    if (const auto found = active_.find(id); found != active_.end()) {
      Entry& entry = found->second;
      if (entry.download.signals.merging->load()) {
        manager_log()->info("Download {} is already merging; the pause is ignored", uuid_text(id));
        return Unit{};
      }
      entry.pause_wanted = true;
      entry.download.signals.request_pause();
      manager_log()->info("Signaled pause for download {}", uuid_text(id));
      // The task writes nothing when it stops for a pause: this write and
      // its event are the only ones.
      auto written =
          update_status_unless(*pool_, id, DownloadStatus::Paused, std::nullopt, task_outcomes());
      if (!written) {
        // The task stops all the same; only the row could not follow.
        manager_log()->warn("Failed to update pause status in DB: {}",
                            core_error_message(written.error()));
        send(status_event(id, DownloadStatus::Paused));
      } else if (written.value()) {
        send(status_event(id, DownloadStatus::Paused));
      }
      return Unit{};
    }
    // A start waiting for a cancelled task is withdrawn by the pause.
    if (const auto stopping = stopping_.find(id); stopping != stopping_.end()) {
      stopping->second.deferred.reset();
      stopping->second.pause_wanted = true;
    }
  }
  send(status_event(id, DownloadStatus::Paused));
  if (auto written = pool_->update_status(id, DownloadStatus::Paused, std::nullopt); !written) {
    manager_log()->warn("Failed to update pause status in DB: {}",
                        core_error_message(written.error()));
  }
  return Unit{};
}

CoreStatus DownloadManager::cancel_active_download(const Uuid& id) {
  std::lock_guard lock(registry_mutex_);
  if (const auto found = active_.find(id); found != active_.end()) {
    Entry entry = std::move(found->second);
    active_.erase(found);
    entry.download.signals.request_cancel();
    manager_log()->info("Cancelled download {}", uuid_text(id));
    // The task is let go of, not waited for: it stops at its next look at
    // the flag, and until then a new start of the id waits for it.
    stopping_.insert_or_assign(id, Stopping{entry.generation, std::move(entry.download.task), {}});
    auto written =
        update_status_unless(*pool_, id, DownloadStatus::Cancelled, std::nullopt, task_outcomes());
    if (!written) return fail(std::move(written).error());
    if (written.value()) send(status_event(id, DownloadStatus::Cancelled));
    return Unit{};
  }
  if (const auto stopping = stopping_.find(id); stopping != stopping_.end()) {
    stopping->second.deferred.reset();
  }
  if (auto written = pool_->update_status(id, DownloadStatus::Cancelled, std::nullopt); !written) {
    return written;
  }
  send(status_event(id, DownloadStatus::Cancelled));
  return Unit{};
}

CoreStatus DownloadManager::update_active_speed_limit(const Uuid& id,
                                                      std::optional<std::uint64_t> own,
                                                      std::optional<std::uint64_t> effective) {
  // Only the column changes: the running task's progress and status stay
  // as it wrote them.
  auto stored = update_speed_limit(*pool_, id, own);
  if (!stored) return fail(std::move(stored).error());
  if (!stored.value()) return fail(CoreError::download_not_found(id));

  std::lock_guard lock(registry_mutex_);
  if (const auto found = active_.find(id); found != active_.end()) {
    found->second.download.rate_limiter->set_rate_limit(
        effective.value_or(RateLimiter::kUnlimitedRate));
    manager_log()->info("Updated speed limit for active download {} to {} (effective: {})",
                        uuid_text(id), optional_text(own), optional_text(effective));
  } else if (const auto stopping = stopping_.find(id);
             stopping != stopping_.end() && stopping->second.deferred) {
    stopping->second.deferred->start.speed_limit = effective;
  }
  return Unit{};
}

}  // namespace velmora
