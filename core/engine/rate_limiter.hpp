#pragma once

// The token bucket of one running download. Every segment worker of the
// download charges it for each body chunk before writing the chunk, so the
// download as a whole stays at its speed limit however many connections it
// has. libcurl's own receive limit overshoots and works per handle, which is
// why the limit lives here.

#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <stop_token>

#include "core/runtime/clock.hpp"

namespace velmora {

class RateLimiter {
 public:
  // The rate that, like 0, means "no limit".
  static constexpr std::uint64_t kUnlimitedRate = std::numeric_limits<std::uint64_t>::max();
  // The most one chunk is charged, whatever its length.
  static constexpr std::uint64_t kMaxCharge = 16384;

  // Use new_rate_limiter / new_unlimited_rate_limiter.
  RateLimiter(std::uint64_t bytes_per_sec, bool unlimited, std::shared_ptr<MonotonicClock> clock);

  RateLimiter(const RateLimiter&) = delete;
  RateLimiter& operator=(const RateLimiter&) = delete;

  // 0 and kUnlimitedRate lift the limit. Waiting charges see the new rate at
  // once.
  void set_rate_limit(std::uint64_t bytes_per_sec);

  // Blocks until `bytes` (at most kMaxCharge of them) have been granted.
  // Returns false, without the grant, as soon as stop is requested while it
  // waits.
  bool acquire(std::uint64_t bytes, std::stop_token stop);
  void acquire_tokens(std::uint64_t bytes) { acquire(bytes, std::stop_token{}); }

  bool unlimited() const;
  std::uint64_t rate() const;
  std::uint64_t capacity() const;
  double tokens() const;

 private:
  // Credits the time since the last refill; caller holds mutex_.
  void refill(MonotonicClock::time_point now);

  std::shared_ptr<MonotonicClock> clock_;
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  std::uint64_t generation_ = 0;  // bumped by every set_rate_limit, wakes waiters

  MonotonicClock::time_point last_refill_;
  std::uint64_t capacity_;
  double tokens_;
  std::uint64_t rate_;
  bool unlimited_;
};

// A bucket of `bytes_per_sec` (above 0), starting full.
std::shared_ptr<RateLimiter> new_rate_limiter(
    std::uint64_t bytes_per_sec, std::shared_ptr<MonotonicClock> clock = system_clock());

std::shared_ptr<RateLimiter> new_unlimited_rate_limiter(
    std::shared_ptr<MonotonicClock> clock = system_clock());

}  // namespace velmora
