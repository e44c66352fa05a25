/*
 * Gives two clocks their waiting. The real one hands the deadline to the condition variable; the
 * manual one keeps a list of sleepers, each with a deadline and a private stop source. A waiting
 * thread registers its sleeper, blocks on the caller's condition variable and then removes the
 * sleeper, while advancing the time fires the stop sources that have come due.
 */
#include "core/runtime/clock.hpp"

#include <algorithm>

namespace velmora {

bool MonotonicClock::sleep_until(std::stop_token stop, time_point deadline) const {
  std::mutex mutex;
  std::condition_variable_any changed;
  std::unique_lock lock(mutex);
  // The condition is constantly false, so a spurious wakeup goes back to waiting and the result
  // says nothing. The stop token gives the answer instead: a stop requested just as the deadline
  // passes reports false.
  wait_until(lock, changed, stop, deadline, [] { return false; });
  return !stop.stop_requested();
}

bool SystemClock::wait_until(std::unique_lock<std::mutex>& lock,
                             std::condition_variable_any& changed, std::stop_token stop,
                             time_point deadline, const std::function<bool()>& ready) const {
  return changed.wait_until(lock, stop, deadline, ready);
}

double seconds_between(MonotonicClock::time_point earlier, MonotonicClock::time_point later) {
  if (later <= earlier) return 0.0;
  const auto gap = later - earlier;
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(gap);
  // A gap of 2.5 s gives whole = 2 and nanos = 500000000, which add up to 2.5.
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(gap - whole);
  return static_cast<double>(whole.count()) + static_cast<double>(nanos.count()) / 1e9;
}

std::shared_ptr<MonotonicClock> system_clock() {
  static const auto clock = std::make_shared<SystemClock>();
  return clock;
}

MonotonicClock::time_point ManualClock::now() const {
  std::lock_guard guard(mutex_);
  return now_;
}

bool ManualClock::wait_until(std::unique_lock<std::mutex>& lock,
                             std::condition_variable_any& changed, std::stop_token stop,
                             time_point deadline, const std::function<bool()>& ready) const {
  // The deadline is turned into a stop request of a private source: the
  // condition variable's stop-aware wait cannot miss such a request, while a
  // plain notify from `advance` could slip in between the check and the wait.
  auto sleeper = std::make_shared<Sleeper>(Sleeper{deadline, {}});
  {
    std::lock_guard guard(mutex_);
    // Without this, a deadline already reached would leave the thread asleep until the next
    // advance. Check and registration share one lock, so an advance either came before the check
    // or finds the sleeper in the list.
    if (now_ >= deadline) sleeper->wake.request_stop();
    sleepers_.push_back(sleeper);
  }
  sleepers_changed_.notify_all();

  bool result = false;
  {
    // Runs at once if stop was requested earlier. Its destructor waits for a callback still
    // running on another thread, so the captured reference stays valid.
    std::stop_callback forward(stop, [&sleeper] { sleeper->wake.request_stop(); });
    result = changed.wait(lock, sleeper->wake.get_token(), ready);
  }

  {
    // The caller's lock is held again here, which fixes the order: caller's lock first, then
    // mutex_.
    std::lock_guard guard(mutex_);
    sleepers_.erase(std::find(sleepers_.begin(), sleepers_.end(), sleeper));
  }
  sleepers_changed_.notify_all();
  return result;
}

void ManualClock::advance(duration step) {
  std::lock_guard guard(mutex_);
  now_ += step;
  for (const auto& sleeper : sleepers_) {
    if (sleeper->deadline <= now_) sleeper->wake.request_stop();
  }
}

// Sleepers already woken but not yet gone are not counted: a test that just
// advanced time and waits for the next sleep must not see the last one.
std::size_t ManualClock::count_waiting() const {
  return static_cast<std::size_t>(
      std::count_if(sleepers_.begin(), sleepers_.end(),
                    [](const auto& sleeper) { return !sleeper->wake.stop_requested(); }));
}

std::size_t ManualClock::sleepers() const {
  std::lock_guard guard(mutex_);
  return count_waiting();
}

std::optional<MonotonicClock::time_point> ManualClock::earliest_deadline() const {
  std::lock_guard guard(mutex_);
  std::optional<time_point> earliest;
  for (const auto& sleeper : sleepers_) {
    if (sleeper->wake.stop_requested()) continue;
    if (!earliest || sleeper->deadline < *earliest) earliest = sleeper->deadline;
  }
  return earliest;
}

std::vector<MonotonicClock::time_point> ManualClock::deadlines() const {
  std::vector<time_point> waiting;
  {
    std::lock_guard guard(mutex_);
    for (const auto& sleeper : sleepers_) {
      if (!sleeper->wake.stop_requested()) waiting.push_back(sleeper->deadline);
    }
  }
  std::sort(waiting.begin(), waiting.end());
  return waiting;
}

bool ManualClock::wait_for_sleepers(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // Advancing can only lower this count, so only the registering thread has to notify for the
  // condition to become true.
  return sleepers_changed_.wait_for(lock, limit, [&] { return count_waiting() >= count; });
}

}  // namespace velmora
