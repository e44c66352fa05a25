#include "core/transfer/rate_limiter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "core/runtime/clock.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kMax = RateLimiter::kUnlimitedRate;

// Runs `work` on its own thread; time on the manual clock moves only when a
// test advances it.
class Worker {
 public:
  explicit Worker(std::function<void(std::stop_token)> work)
      : thread_([this, work = std::move(work)](std::stop_token stop) {
          work(stop);
          {
            std::lock_guard lock(mutex_);
            done_ = true;
          }
          finished_.notify_all();
        }) {}

  bool done() const {
    std::lock_guard lock(mutex_);
    return done_;
  }

  // For work that must end without the clock moving. The real-time limit only
  // keeps a broken limiter from hanging the test; the worker is stopped then.
  bool finishes_on_its_own(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    const bool finished = finished_.wait_for(lock, limit, [&] { return done_; });
    lock.unlock();
    if (!finished) stop();
    join();
    return finished;
  }

  void stop() { thread_.request_stop(); }
  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable finished_;
  bool done_ = false;
  std::jthread thread_;
};

double seconds_since(const ManualClock& clock, MonotonicClock::time_point start) {
  return std::chrono::duration<double>(clock.now() - start).count();
}

// Moves the clock in `step`s whenever the worker sleeps, until it finishes.
// A worker still waiting after `limit` of clock time is stopped: a test
// fails rather than hangs.
void run_until_done(ManualClock& clock, Worker& worker, MonotonicClock::duration step,
                    MonotonicClock::duration limit = std::chrono::minutes(2)) {
  const auto give_up = clock.now() + limit;
  while (!worker.done()) {
    if (clock.now() >= give_up) {
      ADD_FAILURE() << "still waiting after the time limit";
      worker.stop();
      break;
    }
    if (clock.wait_for_sleepers(1, 20ms)) clock.advance(step);
  }
  worker.join();
}

class RateLimiterTest : public ::testing::Test {
 protected:
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
};

// The manual clock, counting how often the code under test goes to sleep.
class CountingClock final : public MonotonicClock {
 public:
  explicit CountingClock(std::shared_ptr<ManualClock> inner) : inner_(std::move(inner)) {}
  time_point now() const override { return inner_->now(); }
  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable_any& changed,
                  std::stop_token stop, time_point deadline,
                  const std::function<bool()>& ready) const override {
    ++waits;
    return inner_->wait_until(lock, changed, std::move(stop), deadline, ready);
  }
  mutable std::atomic<int> waits = 0;

 private:
  std::shared_ptr<ManualClock> inner_;
};

TEST_F(RateLimiterTest, UnlimitedBucketGrantsEverythingAtOnceAndKeepsItsFields) {
  const auto limiter = new_unlimited_rate_limiter(clock_);
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(limiter->acquire(1u << 30, {}));
  EXPECT_TRUE(limiter->unlimited());
  EXPECT_EQ(limiter->rate(), kMax);
  EXPECT_EQ(limiter->capacity(), kMax);
  EXPECT_EQ(limiter->tokens(), std::numeric_limits<double>::max());
}

TEST_F(RateLimiterTest, ZeroAndLargestRatesMeanUnlimited) {
  for (const std::uint64_t rate : {std::uint64_t{0}, kMax}) {
    SCOPED_TRACE(rate);
    const auto limiter = new_rate_limiter(1000, clock_);
    limiter->set_rate_limit(rate);
    EXPECT_TRUE(limiter->unlimited());
    EXPECT_TRUE(limiter->acquire(1u << 20, {}));  // would wait on any limited bucket
    EXPECT_TRUE(new_rate_limiter(rate, clock_)->unlimited());
  }
}

TEST_F(RateLimiterTest, ChargesAtMostSixteenKibibytesPerChunk) {
  const auto limiter = new_rate_limiter(100000, clock_);
  EXPECT_TRUE(limiter->acquire(20000, {}));
  EXPECT_EQ(limiter->tokens(), 100000.0 - 16384.0);
  EXPECT_TRUE(limiter->acquire(0, {}));
  EXPECT_EQ(limiter->tokens(), 100000.0 - 16384.0);
}

TEST_F(RateLimiterTest, SetRateLimitDropsTheExcessOrFillsABucketLeavingUnlimited) {
  const auto full = new_rate_limiter(100000, clock_);
  full->set_rate_limit(5000);
  EXPECT_EQ(full->tokens(), 5000.0);
  EXPECT_EQ(full->capacity(), 5000u);
  EXPECT_FALSE(full->unlimited());

  const auto unlimited = new_unlimited_rate_limiter(clock_);
  unlimited->set_rate_limit(5000);
  EXPECT_EQ(unlimited->tokens(), 5000.0);
  EXPECT_EQ(unlimited->rate(), 5000u);
  EXPECT_FALSE(unlimited->unlimited());
}

TEST_F(RateLimiterTest, GapsOfAMillisecondOrLessAreCreditedLater) {
  const auto limiter = new_rate_limiter(1000, clock_);
  ASSERT_TRUE(limiter->acquire(1000, {}));
  clock_->advance(600us);
  ASSERT_TRUE(limiter->acquire(0, {}));
  EXPECT_EQ(limiter->tokens(), 0.0);
  clock_->advance(600us);
  ASSERT_TRUE(limiter->acquire(0, {}));
  EXPECT_NEAR(limiter->tokens(), 1.2, 1e-9);
}

TEST_F(RateLimiterTest, SecondSecondsWorthWaitsOneSecondInSleepsOfAtMostFiftyMilliseconds) {
  const auto limiter = new_rate_limiter(1000, clock_);
  const auto start = clock_->now();
  ASSERT_TRUE(limiter->acquire(1000, {}));  // the bucket starts full
  EXPECT_EQ(clock_->now(), start);

  Worker worker([&](std::stop_token stop) { limiter->acquire(1000, stop); });
  int sleeps = 0;
  while (!worker.done() && sleeps < 1000) {
    if (!clock_->wait_for_sleepers(1, 20ms)) continue;
    ++sleeps;
    // The clock stands still while the test holds it: the sleep just begun
    // started now and must end within 50 ms.
    const auto deadline = clock_->earliest_deadline();
    ASSERT_TRUE(deadline.has_value());
    EXPECT_LE(*deadline - clock_->now(), 50ms);
    clock_->advance(50ms);
  }
  worker.stop();
  worker.join();
  EXPECT_EQ(sleeps, 20);
  EXPECT_NEAR(seconds_since(*clock_, start), 1.0, 1e-9);
}

struct Granted {
  std::uint64_t bytes = 0;
  double seconds = 0;
};

// Two workers, each charging `first` or `second` ten times 300 bytes, with
// the clock moved in 7 ms steps while they wait.
Granted two_workers(ManualClock& clock, const std::shared_ptr<RateLimiter>& first,
                    const std::shared_ptr<RateLimiter>& second) {
  const auto start = clock.now();
  std::atomic<std::uint64_t> granted = 0;
  auto charging = [&](const std::shared_ptr<RateLimiter>& limiter) {
    return [&granted, limiter](std::stop_token stop) {
      for (int i = 0; i < 10; ++i) {
        if (limiter->acquire(300, stop)) granted += 300;
      }
    };
  };
  Worker one(charging(first));
  Worker two(charging(second));
  run_until_done(clock, one, 7ms);
  run_until_done(clock, two, 7ms);
  return {granted, seconds_since(clock, start)};
}

TEST_F(RateLimiterTest, AverageHoldsTheLimitAcrossSharedWorkers) {
  const auto limiter = new_rate_limiter(1000, clock_);
  const Granted granted = two_workers(*clock_, limiter, limiter);

  ASSERT_EQ(granted.bytes, 6000u);
  // 1000 bytes come from the full bucket, the other 5000 at 1000 per second.
  EXPECT_GE(granted.seconds, 5.0 - 1e-9);
  EXPECT_LE(granted.seconds, 5.1);
}

TEST_F(RateLimiterTest, ChunksLargerThanTheBucketKeepProgressingAtTheLimit) {
  const auto limiter = new_rate_limiter(1000, clock_);
  const auto start = clock_->now();
  Worker worker([&](std::stop_token stop) {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(limiter->acquire(16384, stop));
  });
  run_until_done(*clock_, worker, 10ms);
  // 3 x 16384 bytes, the first 1000 from the full bucket.
  const double ideal = (3 * 16384 - 1000) / 1000.0;
  EXPECT_GE(seconds_since(*clock_, start), ideal);
  EXPECT_LE(seconds_since(*clock_, start), ideal + 0.1);
}

// What a segment worker hands on at a low limit: 16 KiB chunks (libcurl's
// size), each charged and written in the limiter's pieces. Every one-second
// window after the first second (the full bucket's burst, kept on purpose)
// must hold the limit within 5 %; whole chunks made single windows reach
// +31 % at 50 kB/s.
TEST_F(RateLimiterTest, OneSecondWindowsAfterTheFirstHoldALowLimit) {
  constexpr std::uint64_t kRate = 50000;
  constexpr std::uint64_t kChunk = 16384;
  constexpr std::uint64_t kTotal = 12 * kRate;
  const auto limiter = new_rate_limiter(kRate, clock_);
  EXPECT_EQ(limiter->piece_bytes(), kRate / 24);
  const auto start = clock_->now();

  struct Handed {
    double at;
    std::uint64_t total;
  };
  std::vector<Handed> handed{{0.0, 0}};
  Worker worker([&](std::stop_token stop) {
    std::uint64_t total = 0;
    while (total < kTotal) {
      const std::uint64_t chunk = std::min(kChunk, kTotal - total);
      for (std::uint64_t done = 0; done < chunk;) {
        const std::uint64_t piece = std::min(chunk - done, limiter->piece_bytes());
        if (!limiter->acquire_whole(piece, stop)) return;
        done += piece;
        total += piece;
        handed.push_back({seconds_since(*clock_, start), total});
      }
    }
  });
  run_until_done(*clock_, worker, 2ms);
  ASSERT_EQ(handed.back().total, kTotal);

  // Bytes handed on by time t (the worker records right after each grant).
  const auto total_at = [&](double t) {
    std::uint64_t total = 0;
    for (const Handed& h : handed) {
      if (h.at <= t + 1e-9) total = h.total;
    }
    return total;
  };
  const double end = handed.back().at;
  double worst = 0;
  for (double from = 1.0; from + 1.0 <= end; from += 0.01) {
    const double in_window = static_cast<double>(total_at(from + 1.0) - total_at(from));
    worst = std::max(worst, std::abs(in_window - kRate) / kRate);
  }
  EXPECT_LE(worst, 0.05);
  // The first second is the full bucket plus a second's refill.
  EXPECT_NEAR(static_cast<double>(total_at(1.0)), 2.0 * kRate, kRate / 16.0 + 1);
  // After it, the average is the limit.
  EXPECT_NEAR(static_cast<double>(kTotal - total_at(1.0)) / (end - 1.0), kRate, kRate * 0.01);
}

TEST_F(RateLimiterTest, PiecesAreATwentyFourthOfASecondAndUnboundWhenUnlimited) {
  EXPECT_EQ(new_rate_limiter(1200000, clock_)->piece_bytes(), 50000u);
  EXPECT_EQ(new_rate_limiter(10, clock_)->piece_bytes(), 1u);
  EXPECT_EQ(new_unlimited_rate_limiter(clock_)->piece_bytes(), kMax);
  const auto changed = new_rate_limiter(1200000, clock_);
  changed->set_rate_limit(48000);
  EXPECT_EQ(changed->piece_bytes(), 2000u);
}

TEST_F(RateLimiterTest, WholeChargesPayForEveryByteBeyondTheBucket) {
  const auto limiter = new_rate_limiter(100000, clock_);
  const auto start = clock_->now();
  Worker worker([&](std::stop_token stop) { ASSERT_TRUE(limiter->acquire_whole(250000, stop)); });
  run_until_done(*clock_, worker, 10ms);
  // The full bucket pays 100000, the rest comes at 100000 per second.
  EXPECT_NEAR(seconds_since(*clock_, start), 1.5, 0.011);
}

// Eight workers in line for a drained bucket: each sleeps until its own
// turn, once per grant, rather than all of them waking for every grant.
TEST_F(RateLimiterTest, EachWaiterSleepsOnceForItsTurn) {
  const auto counting = std::make_shared<CountingClock>(clock_);
  const auto limiter = new_rate_limiter(200000, counting);
  ASSERT_TRUE(limiter->acquire_whole(200000, {}));
  const auto start = clock_->now();

  constexpr int kWorkers = 8;
  constexpr int kGrants = 5;
  std::vector<std::unique_ptr<Worker>> workers;
  for (int i = 0; i < kWorkers; ++i) {
    workers.push_back(std::make_unique<Worker>([&](std::stop_token stop) {
      for (int grant = 0; grant < kGrants; ++grant) ASSERT_TRUE(limiter->acquire(1000, stop));
    }));
  }
  for (auto& worker : workers) run_until_done(*clock_, *worker, 1ms);

  EXPECT_LE(counting->waits.load(), kWorkers * kGrants);
  // 40 charges of 1000 bytes at 200000 per second.
  EXPECT_NEAR(seconds_since(*clock_, start), 0.2, 0.0011);
}

// A waiter that leaves the line gives its charge back to those behind it;
// the one ahead of it still waits for its own turn.
TEST_F(RateLimiterTest, AWaiterThatStopsGivesItsChargeBackWithoutHurryingThoseAhead) {
  const auto limiter = new_rate_limiter(1000, clock_);
  ASSERT_TRUE(limiter->acquire(1000, {}));
  const auto start = clock_->now();

  Worker ahead([&](std::stop_token stop) { ASSERT_TRUE(limiter->acquire(100, stop)); });
  ASSERT_TRUE(clock_->wait_for_sleepers(1));
  std::atomic<bool> granted = true;
  Worker leaving([&](std::stop_token stop) { granted = limiter->acquire(100, stop); });
  ASSERT_TRUE(clock_->wait_for_sleepers(2));
  leaving.stop();
  ASSERT_TRUE(leaving.finishes_on_its_own());
  EXPECT_FALSE(granted);

  run_until_done(*clock_, ahead, 10ms);
  EXPECT_NEAR(seconds_since(*clock_, start), 0.1, 1e-9);
  // The charge given back is not owed: the next 100 bytes come 0.1 s later.
  Worker next([&](std::stop_token stop) { ASSERT_TRUE(limiter->acquire(100, stop)); });
  run_until_done(*clock_, next, 10ms);
  EXPECT_NEAR(seconds_since(*clock_, start), 0.2, 1e-9);
}

// What a stopped worker still writes has arrived already: it is charged at
// once, behind the charges in line, and the next charge pays for it. A
// bucket that passes its charges on passes it on too.
TEST_F(RateLimiterTest, BytesThatArrivedBeforeAStopAreChargedWithoutWaiting) {
  const auto global = new_rate_limiter(1000, clock_);
  const auto download = new_unlimited_rate_limiter(clock_);
  download->charge_to(global);
  ASSERT_TRUE(global->acquire(1000, {}));
  const auto start = clock_->now();

  Worker ahead([&](std::stop_token stop) { ASSERT_TRUE(global->acquire(100, stop)); });
  ASSERT_TRUE(clock_->wait_for_sleepers(1));
  download->charge_arrived(500);
  run_until_done(*clock_, ahead, 10ms);
  EXPECT_NEAR(seconds_since(*clock_, start), 0.1, 1e-9);
  Worker next([&](std::stop_token stop) { ASSERT_TRUE(global->acquire(100, stop)); });
  run_until_done(*clock_, next, 10ms);
  EXPECT_NEAR(seconds_since(*clock_, start), 0.7, 1e-9);
}

TEST_F(RateLimiterTest, LoweringTheRateMidWaitTakesEffectWithinFiftyMilliseconds) {
  const auto limiter = new_rate_limiter(10000, clock_);
  ASSERT_TRUE(limiter->acquire(10000, {}));
  const auto start = clock_->now();

  // At 10000 B/s this would be granted after 0.1 s.
  Worker worker([&](std::stop_token stop) { limiter->acquire(1000, stop); });
  ASSERT_TRUE(clock_->wait_for_sleepers(1));
  clock_->advance(10ms);  // still inside the first sleep
  limiter->set_rate_limit(100);

  // The waiter takes the new rate without waiting out its sleep: 1000 bytes
  // at 100 B/s need about ten seconds, the 10 ms before the change included.
  ASSERT_TRUE(clock_->wait_for_sleepers(1));
  EXPECT_EQ(clock_->now(), start + 10ms);
  for (int i = 0; i < 4; ++i) {
    clock_->advance(50ms);
    ASSERT_TRUE(clock_->wait_for_sleepers(1)) << "granted at the old rate";
  }
  run_until_done(*clock_, worker, 10ms);
  EXPECT_NEAR(seconds_since(*clock_, start), 10.0, 0.06);
}

TEST_F(RateLimiterTest, RaisingTheLimitWakesAWaiterAtOnce) {
  const auto limiter = new_rate_limiter(1000, clock_);
  ASSERT_TRUE(limiter->acquire(1000, {}));

  Worker worker([&](std::stop_token stop) { limiter->acquire(1000, stop); });
  ASSERT_TRUE(clock_->wait_for_sleepers(1));
  const auto before = clock_->now();
  limiter->set_rate_limit(0);
  EXPECT_TRUE(worker.finishes_on_its_own());
  EXPECT_EQ(clock_->now(), before);
}

TEST_F(RateLimiterTest, StopWakesAWaiterWithoutAGrant) {
  const auto limiter = new_rate_limiter(1000, clock_);
  ASSERT_TRUE(limiter->acquire(1000, {}));

  std::atomic<bool> result = true;
  Worker worker([&](std::stop_token stop) { result = limiter->acquire(1000, stop); });
  ASSERT_TRUE(clock_->wait_for_sleepers(1));
  const auto before = clock_->now();
  worker.stop();
  EXPECT_TRUE(worker.finishes_on_its_own());
  EXPECT_FALSE(result);
  EXPECT_EQ(clock_->now(), before);
}

// The engine's global bucket: downloads without a limit of their own are
// charged to it, so together they hold its one rate.
TEST_F(RateLimiterTest, DownloadsChargedToTheSharedBucketHoldItsOneRateTogether) {
  const auto global = new_rate_limiter(1000, clock_);
  std::vector<std::shared_ptr<RateLimiter>> downloads;
  for (int i = 0; i < 2; ++i) {
    downloads.push_back(new_unlimited_rate_limiter(clock_));
    downloads.back()->charge_to(global);
    EXPECT_FALSE(downloads.back()->unlimited());
    EXPECT_EQ(downloads.back()->rate(), 1000u);
    EXPECT_EQ(downloads.back()->piece_bytes(), global->piece_bytes());
  }
  const Granted granted = two_workers(*clock_, downloads[0], downloads[1]);

  ASSERT_EQ(granted.bytes, 6000u);
  // As one download with two connections: 1000 bytes from the full bucket,
  // the other 5000 at 1000 per second.
  EXPECT_GE(granted.seconds, 5.0 - 1e-9);
  EXPECT_LE(granted.seconds, 5.1);
}

TEST_F(RateLimiterTest, ChangingSidesReachesAChargeAlreadyWaiting) {
  struct Case {
    const char* name;
    // Where the download is charged first, and where it then goes.
    bool starts_shared;
  };
  for (const Case c : {Case{"own limit to the unlimited shared bucket", false},
                       Case{"shared bucket to an own limit of 0", true}}) {
    SCOPED_TRACE(c.name);
    const auto global = new_rate_limiter(1000, clock_);
    const auto limiter = new_rate_limiter(1000, clock_);
    if (c.starts_shared) limiter->charge_to(global);
    ASSERT_TRUE(limiter->acquire(1000, {}));

    Worker worker([&](std::stop_token stop) { limiter->acquire(1000, stop); });
    ASSERT_TRUE(clock_->wait_for_sleepers(1));
    const auto before = clock_->now();
    if (c.starts_shared) {
      limiter->set_rate_limit(0);
    } else {
      global->set_rate_limit(0);
      limiter->charge_to(global);
    }
    // The old side was empty, the new one is unlimited: granted without
    // the clock moving.
    EXPECT_TRUE(worker.finishes_on_its_own());
    EXPECT_EQ(clock_->now(), before);
    EXPECT_TRUE(limiter->unlimited());
  }
}

TEST_F(RateLimiterTest, ALimitOfItsOwnStopsChargingTheSharedBucket) {
  const auto global = new_rate_limiter(1000, clock_);
  const auto limiter = new_unlimited_rate_limiter(clock_);
  limiter->charge_to(global);
  ASSERT_TRUE(limiter->acquire(400, {}));
  EXPECT_EQ(global->tokens(), 600.0);

  limiter->set_rate_limit(5000);
  EXPECT_EQ(limiter->shared_bucket(), nullptr);
  EXPECT_EQ(limiter->rate(), 5000u);
  // Its own bucket starts full, like a bucket made for a start.
  EXPECT_EQ(limiter->tokens(), 5000.0);
  ASSERT_TRUE(limiter->acquire(4000, {}));
  EXPECT_EQ(global->tokens(), 600.0);
}

}  // namespace
}  // namespace velmora
