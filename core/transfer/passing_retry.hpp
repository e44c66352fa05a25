#pragma once

// Another request after a passing answer (core/net/passing_answer.hpp) in
// the parts of a download that have no passes of their own: the size
// probe's ranged GET and the one segment of a download that is not split.
// Each uses the download's retry policy, with its own count.

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>

#include "core/transfer/download_task.hpp"

namespace velmora {

// A server's Retry-After is honoured up to this; a longer one would stall
// the download beyond what the user chose, so the download's own delay
// applies instead.
inline constexpr std::chrono::seconds kLongestRetryAfter{60};

// The answer's Retry-After when it asks for at most kLongestRetryAfter,
// else `retry_delay_seconds`.
std::chrono::seconds passing_retry_wait(std::optional<std::chrono::seconds> retry_after,
                                        std::uint32_t retry_delay_seconds);

// Whether the download was paused or cancelled or the engine shuts down.
bool halted(const DownloadTask& task);

// A token stopped by the task's wake (a pause or cancel flag set) or by the
// engine's shutdown. Make it before reading any flag: a flag set after the
// read then stops this very token.
class TaskWakeToken {
 public:
  explicit TaskWakeToken(const DownloadTask& task);
  std::stop_token token() const { return woken_.get_token(); }

 private:
  struct Wake {
    std::stop_source woken;
    void operator()() { woken.request_stop(); }
  };
  std::stop_source woken_;
  std::stop_callback<Wake> on_flag_;
  std::stop_callback<Wake> on_shutdown_;
};

// Waits on the task's clock. A pause, a cancel or the engine's shutdown
// ends the wait at once; false then: no further request should be sent.
bool wait_before_retry(const DownloadTask& task, std::chrono::seconds wait);

}  // namespace velmora
