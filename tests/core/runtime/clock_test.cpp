/*
 * Checks how sleeping and waiting on a clock end: by deadline, by stop request or by a change of
 * state. A ManualClock moves only when the test advances it, so hours pass at once; one test runs
 * on the SystemClock too. The sleeper blocks on a second thread while the test waits for it to be
 * counted, then moves the time or stops it, and joins.
 */
#include "core/runtime/clock.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace std::chrono_literals;

TEST(ManualClockTest, SleeperWakesOnlyOnceTimeReachesItsDeadline) {
  ManualClock clock;
  const auto start = clock.now();
  std::stop_source never;
  std::atomic<bool> woke = false;
  std::thread sleeper([&] {
    EXPECT_TRUE(clock.sleep_for(never.get_token(), 10s));
    woke = true;
  });
  // Without this, advance(9s) could run before the sleeper fixes its deadline. That deadline would
  // then be 19 s, the clock would stop at 10 s, and join() would hang.
  ASSERT_TRUE(clock.wait_for_sleepers(1));

  clock.advance(9s);
  EXPECT_EQ(clock.sleepers(), 1u);
  EXPECT_FALSE(woke);
  clock.advance(1s);
  sleeper.join();
  EXPECT_TRUE(woke);
  EXPECT_EQ(clock.now() - start, 10s);
}

TEST(ManualClockTest, StopWakesASleeper) {
  ManualClock clock;
  std::stop_source stop;
  std::thread sleeper([&] { EXPECT_FALSE(clock.sleep_for(stop.get_token(), 1h)); });
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  stop.request_stop();
  sleeper.join();
}

TEST(ManualClockTest, PastDeadlineDoesNotWait) {
  ManualClock clock;
  std::stop_source never;
  EXPECT_TRUE(clock.sleep_until(never.get_token(), clock.now()));
  // A deadline already passed counts as reached, so the answer is true, not the false of a stopped
  // sleep.
  EXPECT_TRUE(clock.sleep_for(never.get_token(), -1s));
}

// The shape of a component waiting for a deadline or a change of its own
// state, such as a new rate.
TEST(ClockWaitTest, StateChangeEndsTheWaitBeforeTheDeadline) {
  ManualClock manual;
  SystemClock system;
  for (const MonotonicClock* clock :
       {static_cast<const MonotonicClock*>(&manual), static_cast<const MonotonicClock*>(&system)}) {
    std::mutex mutex;
    std::condition_variable_any changed;
    bool rate_changed = false;
    std::stop_source never;
    std::thread waiter([&] {
      std::unique_lock lock(mutex);
      // The waiter needs no head start: if the flag is set first, the predicate already holds when
      // it is checked.
      EXPECT_TRUE(clock->wait_until(lock, changed, never.get_token(), clock->now() + 1h,
                                    [&] { return rate_changed; }));
      EXPECT_TRUE(lock.owns_lock());
    });
    {
      std::lock_guard lock(mutex);
      rate_changed = true;
    }
    changed.notify_all();
    waiter.join();
  }
}

TEST(ClockWaitTest, DeadlineEndsTheWaitWithTheStateUnchanged) {
  ManualClock clock;
  std::mutex mutex;
  std::condition_variable_any changed;
  std::stop_source never;
  std::thread waiter([&] {
    std::unique_lock lock(mutex);
    EXPECT_FALSE(
        clock.wait_until(lock, changed, never.get_token(), clock.now() + 5s, [] { return false; }));
  });
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(5s);
  waiter.join();
}

}  // namespace
}  // namespace velmora
