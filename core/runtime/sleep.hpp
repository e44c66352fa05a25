#pragma once

// Sleeps that a stop request cuts short, so a unit of work told to stop never
// sits out the rest of a retry delay or poll interval.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace velmora {

// Sleeps until `deadline` on the steady clock. Returns false as soon as stop
// is requested (also when it already was), true when the time ran out.
template <typename Duration>
bool sleep_until(std::stop_token stop,
                 std::chrono::time_point<std::chrono::steady_clock, Duration> deadline) {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  wake.wait_until(lock, stop, deadline, [] { return false; });
  return !stop.stop_requested();
}

// Sleeps for `duration`. Returns false as soon as stop is requested, true
// when the time ran out.
template <typename Rep, typename Period>
bool sleep_for(std::stop_token stop, std::chrono::duration<Rep, Period> duration) {
  return sleep_until(std::move(stop), std::chrono::steady_clock::now() + duration);
}

}  // namespace velmora
