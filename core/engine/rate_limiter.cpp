#include "core/engine/rate_limiter.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace velmora {
namespace {

constexpr double kUnlimitedTokens = std::numeric_limits<double>::max();
// Shorter gaps are not credited yet, so the time keeps adding up until the
// next attempt.
constexpr double kMinRefillSeconds = 0.001;
// A waiter looks at the bucket at least this often.
constexpr double kMaxWaitSeconds = 0.05;

}  // namespace

RateLimiter::RateLimiter(std::uint64_t bytes_per_sec, bool unlimited,
                         std::shared_ptr<MonotonicClock> clock)
    : clock_(std::move(clock)), last_refill_(clock_->now()) {
  // A bucket of 0 bytes per second could never grant anything; like
  // set_rate_limit, treat 0 as "no limit".
  if (unlimited || bytes_per_sec == 0 || bytes_per_sec == kUnlimitedRate) {
    capacity_ = rate_ = kUnlimitedRate;
    tokens_ = kUnlimitedTokens;
    unlimited_ = true;
  } else {
    capacity_ = rate_ = bytes_per_sec;
    tokens_ = static_cast<double>(bytes_per_sec);
    unlimited_ = false;
  }
}

void RateLimiter::set_rate_limit(std::uint64_t bytes_per_sec) {
  {
    std::lock_guard lock(mutex_);
    if (bytes_per_sec == 0 || bytes_per_sec == kUnlimitedRate) {
      capacity_ = rate_ = kUnlimitedRate;
      tokens_ = kUnlimitedTokens;
      unlimited_ = true;
    } else {
      capacity_ = rate_ = bytes_per_sec;
      unlimited_ = false;
      // A lower limit drops the excess; leaving "unlimited" fills the bucket.
      tokens_ = std::min(tokens_, static_cast<double>(bytes_per_sec));
    }
    ++generation_;
  }
  changed_.notify_all();
}

void RateLimiter::refill(MonotonicClock::time_point now) {
  const double elapsed = seconds_between(last_refill_, now);
  if (elapsed <= kMinRefillSeconds) return;
  tokens_ =
      std::min(tokens_ + elapsed * static_cast<double>(rate_), static_cast<double>(capacity_));
  last_refill_ = now;
}

bool RateLimiter::acquire(std::uint64_t bytes, std::stop_token stop) {
  // A long chunk is charged at most kMaxCharge; below 16 KiB/s even that is
  // more than the bucket holds, so it is taken in slices of at most one
  // bucket, each as soon as the bucket has it.
  std::uint64_t owed = std::min(bytes, kMaxCharge);

  std::unique_lock lock(mutex_);
  while (true) {
    if (unlimited_) return true;
    const MonotonicClock::time_point now = clock_->now();
    refill(now);

    const std::uint64_t slice = std::min(owed, capacity_);
    const double wanted = static_cast<double>(slice);
    if (tokens_ >= wanted) {
      tokens_ -= wanted;
      owed -= slice;
      if (owed == 0) return true;
      continue;
    }

    if (stop.stop_requested()) return false;
    const double wait_seconds =
        std::min((wanted - tokens_) / static_cast<double>(rate_), kMaxWaitSeconds);
    // Never 0: with a clock that does not move by itself a zero wait would spin
    // forever on a deficit smaller than a nanosecond's worth of tokens.
    const std::chrono::nanoseconds wait(std::max<long long>(1, std::llround(wait_seconds * 1e9)));
    const std::uint64_t generation = generation_;
    // The wait releases mutex_, so other workers and set_rate_limit go on.
    clock_->wait_until(lock, changed_, stop, now + wait, [&] { return generation_ != generation; });
    if (stop.stop_requested()) return false;
  }
}

bool RateLimiter::unlimited() const {
  std::lock_guard lock(mutex_);
  return unlimited_;
}

std::uint64_t RateLimiter::rate() const {
  std::lock_guard lock(mutex_);
  return rate_;
}

std::uint64_t RateLimiter::capacity() const {
  std::lock_guard lock(mutex_);
  return capacity_;
}

double RateLimiter::tokens() const {
  std::lock_guard lock(mutex_);
  return tokens_;
}

std::shared_ptr<RateLimiter> new_rate_limiter(std::uint64_t bytes_per_sec,
                                              std::shared_ptr<MonotonicClock> clock) {
  return std::make_shared<RateLimiter>(bytes_per_sec, false, std::move(clock));
}

std::shared_ptr<RateLimiter> new_unlimited_rate_limiter(std::shared_ptr<MonotonicClock> clock) {
  return std::make_shared<RateLimiter>(RateLimiter::kUnlimitedRate, true, std::move(clock));
}

}  // namespace velmora
