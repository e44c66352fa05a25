/*
 * Checks how a connection pool lends, queues, reuses and retires SQLite connections. Each test
 * opens a pool on a file in its own temporary directory, borrows through acquire() and gives back
 * by letting the PooledConnection go. Idle time and age follow FakeTime, which the test moves by
 * hand before calling reap(). The counts of open, idle and waiting show what the pool did with a
 * connection after its return.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/store/connection_pool.hpp"
#include "store_test_fixture.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing_store::TempDir;

// Time for the idle and lifetime rules, moved by the test.
struct FakeTime {
  // Atomic because threads waiting in acquire() may read the clock while the test holds it.
  std::atomic<std::chrono::steady_clock::rep> ticks{0};
  std::chrono::steady_clock::time_point now() const {
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks.load()));
  }
  void advance(std::chrono::steady_clock::duration step) { ticks += step.count(); }
};

class PoolTest : public ::testing::Test {
 protected:
  ConnectionPoolOptions options(std::size_t max) {
    ConnectionPoolOptions o;
    o.max_connections = max;
    o.reap_interval = 0ms;
    // Points into the fixture, which outlives the pools, as they are locals of the test bodies.
    o.clock = [this] { return time_.now(); };
    return o;
  }

  std::filesystem::path file() const { return dir_.path() / "pool.db"; }

  // Blocks until `count` acquirers wait; the limit only keeps a broken test
  // from hanging.
  static bool wait_for_waiters(const ConnectionPool& pool, std::size_t count) {
    // Sleeps at most 10,000 times for 1 ms, so it gives up after ten seconds or a little more.
    for (int i = 0; i < 10'000 && pool.waiting() < count; ++i) std::this_thread::sleep_for(1ms);
    return pool.waiting() >= count;
  }

  TempDir dir_;
  FakeTime time_;
};

TEST_F(PoolTest, WaitersAreServedInArrivalOrder) {
  ConnectionPool pool(file(), options(1));
  auto acquired = pool.acquire();
  ASSERT_TRUE(acquired.ok());
  // An optional lets the test give the connection back at a chosen moment, with reset().
  std::optional<PooledConnection> held(std::move(acquired).value());

  std::mutex mutex;
  std::vector<int> order;
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&, i] {
      auto connection = pool.acquire();
      ASSERT_TRUE(connection.ok());
      // Declared after the connection and so destroyed before it: the number is recorded and the
      // mutex free before the next waiter is served. Recorded order is therefore serving order.
      std::lock_guard lock(mutex);
      order.push_back(i);
    });
    // The next one starts only once this one is in line.
    ASSERT_TRUE(wait_for_waiters(pool, static_cast<std::size_t>(i + 1)));
  }
  held.reset();
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(PoolTest, GivesUpAfterTheAcquireLimitAndRecovers) {
  auto o = options(2);
  // Nothing here moves FakeTime, so this limit has to run out in real time.
  o.acquire_timeout = 50ms;
  ConnectionPool pool(file(), o);
  std::optional<PooledConnection> first, second;
  {
    auto a = pool.acquire();
    auto b = pool.acquire();
    ASSERT_TRUE(a.ok() && b.ok());
    first.emplace(std::move(a).value());
    second.emplace(std::move(b).value());
  }
  const auto third = pool.acquire();
  ASSERT_FALSE(third.ok());
  EXPECT_EQ(third.error().kind, CoreErrorKind::DatabaseError);
  EXPECT_EQ(core_error_message(third.error()),
            "Database error: pool timed out while waiting for an open connection");
  // An acquirer that gave up must leave the queue, or a returned connection could go to nobody.
  EXPECT_EQ(pool.waiting(), 0u);

  second.reset();
  // The returned connection is lent again and comes back at the end of the statement, so the pool
  // still has two open, not three.
  EXPECT_TRUE(pool.acquire().ok());
  EXPECT_EQ(pool.open_connections(), 2u);
}

TEST_F(PoolTest, IdleAndOldConnectionsAreClosed) {
  ConnectionPool pool(file(), options(10));
  { ASSERT_TRUE(pool.acquire().ok()); }
  EXPECT_EQ(pool.idle_connections(), 1u);

  // Idle since tick 0: at 599 s the connection stays, at 600 s it is closed. The options leave
  // both age limits at their defaults.
  time_.advance(599s);
  pool.reap();
  EXPECT_EQ(pool.open_connections(), 1u);
  time_.advance(1s);
  pool.reap();
  EXPECT_EQ(pool.open_connections(), 0u);

  // In use past its lifetime: retired when it comes back.
  {
    auto connection = pool.acquire();
    ASSERT_TRUE(connection.ok());
    time_.advance(1800s);
  }
  // No reap() was called, so the return itself closed it.
  EXPECT_EQ(pool.open_connections(), 0u);

  // Kept busy, never idle for long, yet retired once old.
  for (int i = 0; i < 4; ++i) {
    // Each round borrows and returns at once, so the connection is never idle for more than 500 s,
    // under the 600 s limit. Its age grows to 4 x 500 = 2000 s, and that is what retires it.
    ASSERT_TRUE(pool.acquire().ok());
    time_.advance(500s);
  }
  pool.reap();
  EXPECT_EQ(pool.open_connections(), 0u);
}

TEST_F(PoolTest, ConnectionLeftInATransactionIsNotLentAgain) {
  ConnectionPool pool(file(), options(2));
  {
    auto connection = pool.acquire();
    ASSERT_TRUE(connection.ok());
    connection->db().exec("CREATE TABLE t (x INTEGER)");
    // The table is already committed, the row is not. Closing the connection rolls the row back,
    // which is why the count below is 0 and the table still exists.
    connection->db().exec("BEGIN; INSERT INTO t VALUES (1)");
  }
  EXPECT_EQ(pool.open_connections(), 0u);
  auto connection = pool.acquire();
  ASSERT_TRUE(connection.ok());
  EXPECT_EQ(connection->db().execAndGet("SELECT count(*) FROM t").getInt(), 0);
}

TEST_F(PoolTest, UnfinishedReadDoesNotBlockWritersOnOtherConnections) {
  auto o = options(2);
  // Keeps the test short if the writer does get blocked.
  o.busy_timeout = 200ms;
  ConnectionPool pool(file(), o);
  auto reader = pool.acquire();
  ASSERT_TRUE(reader.ok());
  reader->db().exec("CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (1), (2)");
  {
    // The handle goes with a row still unread, while the reader stays on loan. The write below
    // thus comes at the point where a leftover read could hold a lock.
    auto query = reader->prepare("SELECT x FROM t");
    ASSERT_TRUE(query->executeStep());  // one row of two: the read is left open
  }
  auto writer = pool.acquire();
  ASSERT_TRUE(writer.ok());
  EXPECT_NO_THROW(writer->db().exec("INSERT INTO t VALUES (3)"));
}

TEST_F(PoolTest, CachedStatementComesBackCleared) {
  ConnectionPool pool(file(), options(1));
  auto connection = pool.acquire();
  ASSERT_TRUE(connection.ok());
  connection->db().exec("CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (1), (2)");
  {
    auto query = connection->prepare("SELECT count(*) FROM t WHERE x = ?");
    query->bind(1, 1);
    ASSERT_TRUE(query->executeStep());
    EXPECT_EQ(query->getColumn(0).getInt(), 1);
  }
  // The same SQL text, so the cached statement can serve again. A binding of 1 left in it would
  // count one row, while a comparison with NULL matches none.
  auto query = connection->prepare("SELECT count(*) FROM t WHERE x = ?");
  ASSERT_TRUE(query->executeStep());  // no binding left over: x = NULL
  EXPECT_EQ(query->getColumn(0).getInt(), 0);
}

TEST_F(PoolTest, FileThatCannotBeOpenedGivesDatabaseErrorAndFreesTheSlot) {
  // SQLite creates a missing file but not a missing directory, so each open fails.
  ConnectionPool pool(dir_.path() / "missing-dir" / "pool.db", options(1));
  for (int i = 0; i < 2; ++i) {
    const auto connection = pool.acquire();
    ASSERT_FALSE(connection.ok());
    EXPECT_EQ(connection.error().kind, CoreErrorKind::DatabaseError);
  }
  // A timeout has the same error kind as a failed open, so this count is what shows that no slot
  // is held.
  EXPECT_EQ(pool.open_connections(), 0u);
}

}  // namespace
}  // namespace velmora
