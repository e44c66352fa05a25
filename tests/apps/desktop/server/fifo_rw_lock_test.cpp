#include "apps/desktop/server/fifo_rw_lock.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velmora {
namespace {

// Records the order in which queued acquisitions are granted and keeps
// their guards until the test releases them.
struct Grants {
  std::vector<std::string> order;
  std::vector<std::optional<FifoRwLock::Guard>> held{16};

  FifoRwLock::Granted take(std::string name, std::size_t slot) {
    return [this, name, slot](FifoRwLock::Guard guard) {
      order.push_back(name);
      held[slot].emplace(std::move(guard));
    };
  }
  void release(std::size_t slot) { held[slot].reset(); }
};

TEST(FifoRwLock, ReadersShareUntilAWriterAsks) {
  FifoRwLock lock;
  Grants grants;
  lock.acquire(LockSide::read, grants.take("r1", 0));
  lock.acquire(LockSide::read, grants.take("r2", 1));
  EXPECT_EQ(grants.order, (std::vector<std::string>{"r1", "r2"}));

  // The writer waits for both; a reader asking after it waits behind it,
  // although the lock is only held for reading.
  lock.acquire(LockSide::write, grants.take("w", 2));
  lock.acquire(LockSide::read, grants.take("r3", 3));
  EXPECT_EQ(grants.order.size(), 2u);
  EXPECT_EQ(lock.waiting(), 2u);

  grants.release(0);
  EXPECT_EQ(grants.order.size(), 2u);
  grants.release(1);
  EXPECT_EQ(grants.order, (std::vector<std::string>{"r1", "r2", "w"}));
  grants.release(2);
  EXPECT_EQ(grants.order, (std::vector<std::string>{"r1", "r2", "w", "r3"}));
}

TEST(FifoRwLock, GrantsInArrivalOrderAcrossSides) {
  FifoRwLock lock;
  Grants grants;
  lock.acquire(LockSide::write, grants.take("w1", 0));
  lock.acquire(LockSide::read, grants.take("r1", 1));
  lock.acquire(LockSide::read, grants.take("r2", 2));
  lock.acquire(LockSide::write, grants.take("w2", 3));
  lock.acquire(LockSide::read, grants.take("r3", 4));

  grants.release(0);  // both readers before w2 run together
  EXPECT_EQ(grants.order, (std::vector<std::string>{"w1", "r1", "r2"}));
  grants.release(1);
  grants.release(2);
  EXPECT_EQ(grants.order.back(), "w2");
  grants.release(3);
  EXPECT_EQ(grants.order.back(), "r3");
  EXPECT_EQ(lock.waiting(), 0u);
}

TEST(FifoRwLock, BlockingLockAndCancelledWaiters) {
  FifoRwLock lock;
  {
    auto guard = lock.lock(LockSide::write);
    bool ran = false;
    lock.acquire(LockSide::read, [&](FifoRwLock::Guard) { ran = true; });
    lock.cancel_waiters();
    guard.release();
    EXPECT_FALSE(ran);
  }
  auto reader = lock.lock(LockSide::read);
  EXPECT_TRUE(reader.holds());
}

}  // namespace
}  // namespace velmora
