#pragma once

// The monotonic time source of components that measure intervals (rate
// limiter, progress reporter, scheduler). Production code uses
// `system_clock()`; tests hand in a `ManualClock` and move time themselves,
// so no test waits for real time to pass.
//
// A component that waits for a deadline AND for its own state changes (a new
// rate, pause, cancel) calls `wait_until` with its own mutex and
// condition_variable_any: the wait ends when `ready()` holds, when the
// deadline passes on this clock, or when stop is requested. Notify the
// condition variable after changing the state `ready` reads, as usual.
//
//   std::unique_lock lock(mutex_);
//   clock_->wait_until(lock, changed_, stop, deadline, [&] { return rate_changed_; });
//
// A plain pause is `clock.sleep_for(stop, duration)`.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace velmora {

class MonotonicClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  using duration = std::chrono::steady_clock::duration;

  virtual ~MonotonicClock() = default;

  virtual time_point now() const = 0;

  // Waits on `changed` (with `lock` held on entry and on return) until
  // `ready()` is true, `deadline` has passed or stop is requested. Returns
  // the last value of `ready()`.
  virtual bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable_any& changed,
                          std::stop_token stop, time_point deadline,
                          const std::function<bool()>& ready) const = 0;

  // Sleeps until `deadline`. Returns false as soon as stop is requested, true
  // when the deadline was reached.
  bool sleep_until(std::stop_token stop, time_point deadline) const;
  bool sleep_for(std::stop_token stop, duration length) const {
    return sleep_until(std::move(stop), now() + length);
  }
};

// Real steady time.
class SystemClock final : public MonotonicClock {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }
  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable_any& changed,
                  std::stop_token stop, time_point deadline,
                  const std::function<bool()>& ready) const override;
};

// The process-wide SystemClock.
// `later - earlier` in seconds (0 when the clock reads earlier), whole
// seconds plus nanoseconds, as the progress and rate measurements want it.
double seconds_between(MonotonicClock::time_point earlier, MonotonicClock::time_point later);

std::shared_ptr<MonotonicClock> system_clock();

// Time that moves only when a test calls `advance`. Sleepers whose deadline
// has come are woken by `advance`; `wait_for_sleepers` lets a test wait until
// the code under test has actually started waiting before moving time.
class ManualClock final : public MonotonicClock {
 public:
  // Starts an hour past the steady epoch so that no reading equals a
  // default-constructed time_point, which code may use as "never".
  explicit ManualClock(time_point start = time_point{std::chrono::hours(1)}) : now_(start) {}

  time_point now() const override;
  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable_any& changed,
                  std::stop_token stop, time_point deadline,
                  const std::function<bool()>& ready) const override;

  // Moves time forward and wakes every sleeper whose deadline has come.
  void advance(duration step);

  // Number of threads currently waiting on this clock and not yet woken.
  std::size_t sleepers() const;
  // The soonest deadline of the threads still waiting, if any.
  std::optional<time_point> earliest_deadline() const;
  // The deadlines of every thread still waiting, soonest first.
  std::vector<time_point> deadlines() const;

  // Blocks until at least `count` threads wait on this clock. The real-time
  // limit only keeps a broken test from hanging; returns false when it hit.
  bool wait_for_sleepers(std::size_t count,
                         std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

 private:
  struct Sleeper {
    time_point deadline;
    std::stop_source wake;
  };

  std::size_t count_waiting() const;  // caller holds mutex_

  mutable std::mutex mutex_;
  mutable std::condition_variable sleepers_changed_;
  mutable std::vector<std::shared_ptr<Sleeper>> sleepers_;
  time_point now_;
};

}  // namespace velmora
