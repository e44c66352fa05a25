#include "core/transfer/rate_limiter.hpp"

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
// Pieces a second of the rate is handed on in, at least (see piece_bytes).
// A window can be off by up to one piece; 1/16 s pieces cut from 16 KiB
// chunks left some windows 6 % off at 50 kB/s, 1/24 s keeps them under 3 %.
constexpr std::uint64_t kPiecesPerSecond = 24;
// Far below one byte: what floating-point rounding of a refill may leave
// owed once the waiter's time has fully come.
constexpr double kRoundingSlack = 1e-6;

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
    if (shared_) {
      // Back from the shared bucket: its own, full, as at a start.
      shared_.reset();
      tokens_ = kUnlimitedTokens;
      last_refill_ = clock_->now();
      moved_.request_stop();
      moved_ = std::stop_source{};
    }
    if (bytes_per_sec == 0 || bytes_per_sec == kUnlimitedRate) {
      capacity_ = rate_ = kUnlimitedRate;
      tokens_ = kUnlimitedTokens;
      unlimited_ = true;
    } else {
      capacity_ = rate_ = bytes_per_sec;
      unlimited_ = false;
      // A lower limit drops the excess; leaving "unlimited" fills the bucket.
      // A debt owed to waiters stays: they are now paid at the new rate.
      tokens_ = std::min(tokens_, static_cast<double>(bytes_per_sec));
    }
    ++generation_;
  }
  changed_.notify_all();
}

void RateLimiter::charge_to(std::shared_ptr<RateLimiter> shared) {
  {
    std::lock_guard lock(mutex_);
    shared_ = std::move(shared);
    moved_.request_stop();
    moved_ = std::stop_source{};
    ++generation_;
  }
  changed_.notify_all();
}

std::shared_ptr<RateLimiter> RateLimiter::shared_bucket() const {
  std::lock_guard lock(mutex_);
  return shared_;
}

void RateLimiter::refill(MonotonicClock::time_point now) {
  const double elapsed = seconds_between(last_refill_, now);
  if (elapsed <= kMinRefillSeconds) return;
  tokens_ =
      std::min(tokens_ + elapsed * static_cast<double>(rate_), static_cast<double>(capacity_));
  last_refill_ = now;
}

double RateLimiter::tokens_at(MonotonicClock::time_point now) const {
  const double pending = seconds_between(last_refill_, now) * static_cast<double>(rate_);
  return std::min(tokens_ + pending, static_cast<double>(capacity_));
}

bool RateLimiter::acquire(std::uint64_t bytes, std::stop_token stop) {
  return take(std::min(bytes, kMaxCharge), std::move(stop));
}

bool RateLimiter::acquire_whole(std::uint64_t bytes, std::stop_token stop) {
  return take(bytes, std::move(stop));
}

void RateLimiter::charge_arrived(std::uint64_t bytes) {
  std::unique_lock lock(mutex_);
  if (const std::shared_ptr<RateLimiter> shared = shared_) {
    lock.unlock();
    shared->charge_arrived(bytes);
    return;
  }
  if (unlimited_ || bytes == 0) return;
  refill(clock_->now());
  // Behind every waiter, as a charge made now would be, but nobody waits
  // for it.
  tokens_ -= static_cast<double>(bytes);
  charged_ += bytes;
}

double RateLimiter::charged_behind(std::uint64_t place) const {
  std::uint64_t behind = charged_ - place;
  for (const auto& [withdrawn_place, bytes] : withdrawn_) {
    if (withdrawn_place > place) behind -= bytes;
  }
  return static_cast<double>(behind);
}

void RateLimiter::leave_line(std::uint64_t place, std::uint64_t charge, bool granted) {
  std::erase(waiting_, place);
  if (!granted) {
    tokens_ = std::min(tokens_ + static_cast<double>(charge), static_cast<double>(capacity_));
    withdrawn_.emplace_back(place, charge);
  }
  // A withdrawal matters only to waiters ahead of it.
  const std::uint64_t first =
      waiting_.empty() ? charged_ : *std::min_element(waiting_.begin(), waiting_.end());
  std::erase_if(withdrawn_, [first](const auto& entry) { return entry.first <= first; });
}

// A charge may exceed the bucket (below 16 KiB/s one of kMaxCharge does):
// its waiter then simply sleeps for more than one bucket's worth of time.
bool RateLimiter::take(std::uint64_t charge, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (shared_) {
    const std::shared_ptr<RateLimiter> shared = shared_;
    const std::stop_token moved = moved_.get_token();
    lock.unlock();
    // Waits there until granted, stopped, or this download changes sides;
    // then the charge goes wherever it is charged now.
    std::stop_source ended;
    const std::stop_callback on_stop(stop, [&] { ended.request_stop(); });
    const std::stop_callback on_move(moved, [&] { ended.request_stop(); });
    if (shared->take(charge, ended.get_token())) return true;
    if (stop.stop_requested()) return false;
    lock.lock();
  }
  if (unlimited_) return true;
  MonotonicClock::time_point now = clock_->now();
  refill(now);
  if (charge == 0) return true;

  tokens_ -= static_cast<double>(charge);
  charged_ += charge;
  const std::uint64_t place = charged_;
  if (tokens_at(now) >= -kRoundingSlack) return true;

  waiting_.push_back(place);
  while (true) {
    // Sleep until the refills cover this charge: one wake-up per grant.
    // tokens_ also carries the charges that came after this one; they wait
    // behind it, so they do not count against it. Rounding up keeps the
    // wake-up from coming a hair early and having to sleep again.
    const double owed = -(tokens_ + charged_behind(place));
    const double from_now = owed / static_cast<double>(rate_) - seconds_between(last_refill_, now);
    const double capped = std::clamp(from_now, 0.0, kMaxWaitSeconds);
    const std::chrono::nanoseconds wait(std::max<long long>(
        1, std::min(std::llround(std::ceil(capped * 1e9)), std::llround(kMaxWaitSeconds * 1e9))));
    const std::uint64_t generation = generation_;
    // The wait releases mutex_, so other workers and set_rate_limit go on.
    clock_->wait_until(lock, changed_, stop, now + wait, [&] { return generation_ != generation; });
    if (shared_ && !stop.stop_requested()) {
      // Moved to the shared bucket while waiting: the charge waits there.
      leave_line(place, charge, false);
      lock.unlock();
      return take(charge, std::move(stop));
    }
    if (unlimited_) {
      leave_line(place, charge, true);
      return true;
    }
    if (stop.stop_requested()) {
      // The waiters behind this one may now be due sooner than they planned.
      leave_line(place, charge, false);
      ++generation_;
      lock.unlock();
      changed_.notify_all();
      return false;
    }
    now = clock_->now();
    refill(now);
    if (tokens_at(now) + charged_behind(place) >= -kRoundingSlack) {
      leave_line(place, charge, true);
      return true;
    }
  }
}

std::uint64_t RateLimiter::piece_bytes() const {
  if (const auto shared = shared_bucket()) return shared->piece_bytes();
  std::lock_guard lock(mutex_);
  if (unlimited_) return kUnlimitedRate;
  return std::max<std::uint64_t>(1, rate_ / kPiecesPerSecond);
}

bool RateLimiter::unlimited() const {
  if (const auto shared = shared_bucket()) return shared->unlimited();
  std::lock_guard lock(mutex_);
  return unlimited_;
}

std::uint64_t RateLimiter::rate() const {
  if (const auto shared = shared_bucket()) return shared->rate();
  std::lock_guard lock(mutex_);
  return rate_;
}

std::uint64_t RateLimiter::capacity() const {
  if (const auto shared = shared_bucket()) return shared->capacity();
  std::lock_guard lock(mutex_);
  return capacity_;
}

double RateLimiter::tokens() const {
  if (const auto shared = shared_bucket()) return shared->tokens();
  std::lock_guard lock(mutex_);
  return std::max(tokens_, 0.0);
}

std::shared_ptr<RateLimiter> new_rate_limiter(std::uint64_t bytes_per_sec,
                                              std::shared_ptr<MonotonicClock> clock) {
  return std::make_shared<RateLimiter>(bytes_per_sec, false, std::move(clock));
}

std::shared_ptr<RateLimiter> new_unlimited_rate_limiter(std::shared_ptr<MonotonicClock> clock) {
  return std::make_shared<RateLimiter>(RateLimiter::kUnlimitedRate, true, std::move(clock));
}

}  // namespace velmora
