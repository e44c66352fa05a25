/*
 * Checks a semaphore whose waiters can be stopped, the permit object that gives its slot back, and
 * a sleep that a stop cuts short. The tests take the only permit, let threads queue up behind it,
 * then release it or request a stop. At the end they compare the count of free permits, which
 * shows whether one was lost or returned twice.
 */
#include "core/runtime/stop_semaphore.hpp"

#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/runtime/sleep.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;

// Spins until that many threads are queued. It has no time limit, so a count that is not reached
// hangs the test.
void wait_until_waiting(const StopSemaphore& semaphore, std::size_t count) {
  while (semaphore.waiting() < count) std::this_thread::yield();
}

TEST(StopSemaphoreTest, WaitersAreServedInArrivalOrder) {
  StopSemaphore semaphore(1);
  std::stop_source never;
  ASSERT_TRUE(semaphore.acquire(never.get_token()));

  std::mutex order_mutex;
  std::vector<int> order;
  std::vector<std::thread> waiters;
  for (int id = 0; id < 3; ++id) {
    waiters.emplace_back([&, id] {
      ASSERT_TRUE(semaphore.acquire(never.get_token()));
      {
        std::lock_guard lock(order_mutex);
        order.push_back(id);
      }
      // Each waiter hands the permit on, so the single release below serves all three in turn.
      semaphore.release();
    });
    // Starting the next thread only now fixes the order of arrival as 0, 1, 2.
    wait_until_waiting(semaphore, static_cast<std::size_t>(id) + 1);
  }
  EXPECT_FALSE(semaphore.try_acquire()) << "a newcomer may not overtake the queue";

  semaphore.release();
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(semaphore.available(), 1u);
}

TEST(StopSemaphoreTest, StopWakesAWaiterWithoutLosingAPermit) {
  StopSemaphore semaphore(1);
  std::stop_source never;
  auto held = SemaphorePermit::acquire(semaphore, never.get_token());
  ASSERT_TRUE(held);

  std::stop_source stop;
  std::thread waiter([&] {
    auto permit = SemaphorePermit::acquire(semaphore, stop.get_token());
    EXPECT_FALSE(permit);
  });
  // Makes sure the stop reaches a blocked waiter and not one that has yet to ask.
  wait_until_waiting(semaphore, 1);
  stop.request_stop();
  waiter.join();

  held.reset();
  EXPECT_EQ(semaphore.available(), 1u);
}

TEST(StopSemaphoreTest, AlreadyStoppedCallerGetsNoPermitEvenWhenOneIsFree) {
  StopSemaphore semaphore(2);
  std::stop_source stop;
  stop.request_stop();
  // The stop counts before the free permits do, and both stay free.
  EXPECT_FALSE(semaphore.acquire(stop.get_token()));
  EXPECT_EQ(semaphore.available(), 2u);
}

TEST(StopSemaphoreTest, PermitGivesItsSlotBackWhenDestroyedOrMoved) {
  StopSemaphore semaphore(1);
  std::stop_source never;
  {
    auto permit = SemaphorePermit::acquire(semaphore, never.get_token());
    ASSERT_TRUE(permit);
    SemaphorePermit moved = std::move(permit);
    // The moved-from permit is empty, so leaving the scope gives back one slot, not two.
    EXPECT_FALSE(permit);
    EXPECT_EQ(semaphore.available(), 0u);
  }
  EXPECT_EQ(semaphore.available(), 1u);
}

TEST(SleepTest, StopCutsASleepShort) {
  std::stop_source stop;
  // The stop may come before or during the sleep; the answer is false either way.
  std::thread sleeper([&] { EXPECT_FALSE(sleep_for(stop.get_token(), 1h)); });
  stop.request_stop();
  sleeper.join();

  EXPECT_FALSE(sleep_for(stop.get_token(), 0ms)) << "already stopped";
  std::stop_source fresh;
  EXPECT_TRUE(sleep_for(fresh.get_token(), 0ms));
}

}  // namespace
}  // namespace velmora
