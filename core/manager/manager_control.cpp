// Steering running downloads: wake-up, pause, cancel and live speed limits.

#include <mutex>
#include <optional>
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

// Absent: the download has no limit of its own and shares the global rate.
void rate_by(RateLimiter& limiter, std::optional<std::uint64_t> limit,
             const std::shared_ptr<RateLimiter>& global) {
  if (limit) {
    limiter.set_rate_limit(*limit);
  } else {
    limiter.charge_to(global);
  }
}

events::DownloadStatusChanged status_event(const Uuid& id, DownloadStatus status) {
  return events::DownloadStatusChanged{id, status, std::nullopt};
}

}  // namespace

bool DownloadManager::wake_download(const Uuid& id, std::optional<std::uint64_t> speed_limit,
                                    const std::vector<DownloadStatus>& only_from, bool* woken) {
  if (woken != nullptr) *woken = false;
  std::lock_guard lock(registry_mutex_);
  const auto found = active_.find(id);
  if (found == active_.end()) return false;
  Entry& entry = found->second;
  // The slot the caller took for the id goes back when this entry ends,
  // woken or not: the caller sees the id running and keeps it.
  entry.holds_slot = entry.holds_slot || slots_->holds(id);
  if (entry.download.signals.merging->load()) return true;
  // A start chosen by a status read earlier leaves a download that is
  // transferring (or was paused by the user) since as it is.
  if (auto startable = still_startable(id, only_from); !startable || !startable.value()) {
    return true;
  }
  if (woken != nullptr) *woken = true;
  entry.pause_wanted = false;
  const std::lock_guard gate(*entry.download.signals.status_gate);
  entry.download.signals.clear_pause();
  manager_log()->info("Unpaused running download {}", uuid_text(id));
  rate_by(*entry.download.rate_limiter, speed_limit, global_limiter_);
  // Under the lock, so that a later pause's write cannot be overtaken.
  auto written =
      update_status_unless(*pool_, id, DownloadStatus::Downloading, std::nullopt, endings());
  if (written && written.value()) send(status_event(id, DownloadStatus::Downloading));
  return true;
}

CoreStatus DownloadManager::pause_active_download(const Uuid& id) {
  slots_->withdraw(id);
  bool running = false;
  DownloadStatus announced = DownloadStatus::Paused;
  {
    std::lock_guard lock(registry_mutex_);
    ++stops_;
    if (const auto found = active_.find(id); found != active_.end()) {
      Entry& entry = found->second;
      if (entry.download.signals.merging->load()) {
        manager_log()->info("Download {} is already merging; the pause is ignored", uuid_text(id));
        return Unit{};
      }
      running = true;
      // Its slot stays until the task has ended (finish_run): until then
      // its connections are still open, and the next download would make
      // one more transfer than the cap allows.
      entry.pause_wanted = true;
      const std::lock_guard gate(*entry.download.signals.status_gate);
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
    } else if (const auto stopping = stopping_.find(id); stopping != stopping_.end()) {
      // A start waiting for a cancelled task is withdrawn by the pause; the
      // slot it was given goes when that task has ended.
      stopping->second.deferred.reset();
      stopping->second.pause_wanted = true;
    }
    if (!running) announced = pause_idle_row(id);
  }
  if (!running) send(status_event(id, announced));
  return Unit{};
}

DownloadStatus DownloadManager::pause_idle_row(const Uuid& id) {
  // A task that ended a moment ago may have stored its outcome: Paused over
  // Completed would have the next resume fetch the finished file again.
  auto written =
      update_status_unless(*pool_, id, DownloadStatus::Paused, std::nullopt, task_outcomes());
  if (!written) {
    manager_log()->warn("Failed to update pause status in DB: {}",
                        core_error_message(written.error()));
    return DownloadStatus::Paused;
  }
  if (written.value()) return DownloadStatus::Paused;
  auto status = get_download_status(*pool_, id);
  if (!status || !status.value()) return DownloadStatus::Paused;  // no row: announced all the same
  manager_log()->info("Download {} is stored {}; the pause is ignored", uuid_text(id),
                      download_status_text(*status.value()));
  return *status.value();
}

CoreStatus DownloadManager::cancel_active_download(const Uuid& id) {
  slots_->withdraw(id);
  std::lock_guard lock(registry_mutex_);
  ++stops_;
  if (const auto found = active_.find(id); found != active_.end()) {
    Entry entry = std::move(found->second);
    active_.erase(found);
    // Its slot, if it holds one, goes when the task has ended, as after a
    // pause.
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
    rate_by(*found->second.download.rate_limiter, effective, global_limiter_);
    manager_log()->info("Updated speed limit for active download {} to {} (effective: {})",
                        uuid_text(id), optional_text(own), optional_text(effective));
  } else if (const auto stopping = stopping_.find(id);
             stopping != stopping_.end() && stopping->second.deferred) {
    stopping->second.deferred->start.speed_limit = effective;
  }
  return Unit{};
}

}  // namespace velmora
