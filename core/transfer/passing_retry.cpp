#include "core/transfer/passing_retry.hpp"

#include <stop_token>

namespace velmora {
namespace {

bool halted(const DownloadTask& task) {
  return task.cancelled->load() || task.paused->load() || task.stop.stop_requested();
}

}  // namespace

std::chrono::seconds passing_retry_wait(std::optional<std::chrono::seconds> retry_after,
                                        std::uint32_t retry_delay_seconds) {
  if (retry_after && *retry_after <= kLongestRetryAfter) return *retry_after;
  return std::chrono::seconds(retry_delay_seconds);
}

bool wait_before_retry(const DownloadTask& task, std::chrono::seconds wait) {
  // The wake token is taken before the flags are read: a flag set after
  // the read wakes this very token.
  const std::stop_token woken = task.wake->token();
  if (halted(task)) return false;
  if (wait.count() > 0) {
    std::stop_source cut;
    const auto stop_waiting = [&cut] { cut.request_stop(); };
    std::stop_callback on_wake(woken, stop_waiting);
    std::stop_callback on_shutdown(task.stop, stop_waiting);
    task.clock->sleep_for(cut.get_token(), wait);
  }
  return !halted(task);
}

}  // namespace velmora
