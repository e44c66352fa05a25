/*
 * Chooses the pause before a repeated request and sits it out in a way that a pause, a cancel or a
 * shutdown can cut short.
 */
#include "core/transfer/passing_retry.hpp"

#include <stop_token>

namespace velmora {

bool halted(const DownloadTask& task) {
  return task.cancelled->load() || task.paused->load() || task.stop.stop_requested();
}

TaskWakeToken::TaskWakeToken(const DownloadTask& task)
    : on_flag_(task.wake->token(), Wake{woken_}), on_shutdown_(task.stop, Wake{woken_}) {}

std::chrono::seconds passing_retry_wait(std::optional<std::chrono::seconds> retry_after,
                                        std::uint32_t retry_delay_seconds) {
  // Exactly 60 s is still taken; 61 s falls back to `retry_delay_seconds`.
  if (retry_after && *retry_after <= kLongestRetryAfter) return *retry_after;
  return std::chrono::seconds(retry_delay_seconds);
}

bool wait_before_retry(const DownloadTask& task, std::chrono::seconds wait) {
  const TaskWakeToken woken(task);
  if (halted(task)) return false;
  if (wait.count() > 0) task.clock->sleep_for(woken.token(), wait);
  // The flags decide here, since the sleep's own result is not used.
  return !halted(task);
}

}  // namespace velmora
