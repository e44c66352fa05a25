#pragma once

// The token bucket of one running download. Every segment worker of the
// download charges it for each body chunk before writing the chunk, so the
// download as a whole stays at its speed limit however many connections it
// has. libcurl's own receive limit overshoots and works per handle, which is
// why the limit lives here.
//
// A charge takes its place in line at once: the bucket may go into debt,
// and each waiter sleeps exactly until the refills have paid off the debt up
// to and including its own charge. Waiters whose turns differ wake at
// different times, one per grant, instead of all of them waking for every
// grant and racing for it (with eight connections, seven futile wake-ups
// per grant, each costing as much CPU as receiving and writing the chunk).

#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <stop_token>
#include <utility>
#include <vector>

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
  // once. Ends a charge_to: the bucket holds its own rate again.
  void set_rate_limit(std::uint64_t bytes_per_sec);

  // From now on every charge goes to `shared` (the engine's global bucket),
  // until the next set_rate_limit: a download without a limit of its own
  // shares one rate with all the others, and can change sides while it
  // runs. Charges waiting here move over at once. `shared` must not itself
  // pass its charges on.
  void charge_to(std::shared_ptr<RateLimiter> shared);
  // The bucket charges go to while charge_to holds; null otherwise.
  std::shared_ptr<RateLimiter> shared_bucket() const;

  // Blocks until `bytes` (at most kMaxCharge of them) have been granted.
  // Returns false, without the grant, as soon as stop is requested while it
  // waits.
  bool acquire(std::uint64_t bytes, std::stop_token stop);
  void acquire_tokens(std::uint64_t bytes) { acquire(bytes, std::stop_token{}); }
  // Like acquire, but charges all of `bytes`, however many: for callers
  // whose chunks may be longer than kMaxCharge (see
  // HttpRequest::body_chunk_bytes), which acquire would let through
  // undercharged.
  bool acquire_whole(std::uint64_t bytes, std::stop_token stop);
  // Charges bytes that have arrived already, without waiting: what a
  // stopped worker still writes. The debt is paid by whoever charges next.
  void charge_arrived(std::uint64_t bytes);

  // The most a caller should charge and hand on in one piece: 1/24 s of the
  // rate (at least one byte), no bound when unlimited. Chunks are 16 KiB at
  // least, a third of a second at 50 kB/s: handed on whole, they made single
  // one-second windows run up to 31 % over the limit. In pieces of 1/24 s
  // every window after the first (the full bucket's burst) holds the limit
  // within a few percent.
  std::uint64_t piece_bytes() const;

  // These four describe the bucket charges go to: the shared one while
  // charge_to holds.
  bool unlimited() const;
  std::uint64_t rate() const;
  std::uint64_t capacity() const;
  // Tokens in the bucket now; 0 while waiters are owed tokens.
  double tokens() const;

 private:
  // Credits the time since the last refill; caller holds mutex_.
  void refill(MonotonicClock::time_point now);
  // The tokens by `now`, counting time too short to be credited yet.
  double tokens_at(MonotonicClock::time_point now) const;
  // Charges `charge` and waits for its turn.
  bool take(std::uint64_t charge, std::stop_token stop);
  // Bytes charged after `place` by waiters still in line.
  double charged_behind(std::uint64_t place) const;
  // Takes `place` out of the line, giving back its `charge` when it leaves
  // without its grant.
  void leave_line(std::uint64_t place, std::uint64_t charge, bool granted);

  std::shared_ptr<MonotonicClock> clock_;
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  std::uint64_t generation_ = 0;  // bumped by every set_rate_limit, wakes waiters

  MonotonicClock::time_point last_refill_;
  std::uint64_t capacity_;
  // Below 0 while granted charges wait for their tokens.
  double tokens_;
  // Every byte ever charged, in the order of the charges: a waiter's place
  // in line is this count just after its own charge.
  std::uint64_t charged_ = 0;
  // Places of the waiters in line now.
  std::vector<std::uint64_t> waiting_;
  // Charges given back by waiters that left the line (place, bytes): still
  // counted in charged_, no longer owed by the waiters ahead of them.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> withdrawn_;
  std::uint64_t rate_;
  bool unlimited_;
  std::shared_ptr<RateLimiter> shared_;
  // Stopped whenever the download changes sides, so a charge waiting in the
  // shared bucket moves with it.
  std::stop_source moved_;
};

// A bucket of `bytes_per_sec` (above 0), starting full.
std::shared_ptr<RateLimiter> new_rate_limiter(
    std::uint64_t bytes_per_sec, std::shared_ptr<MonotonicClock> clock = system_clock());

std::shared_ptr<RateLimiter> new_unlimited_rate_limiter(
    std::shared_ptr<MonotonicClock> clock = system_clock());

}  // namespace velmora
