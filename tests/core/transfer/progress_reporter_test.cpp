#include "core/transfer/progress_reporter.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "tests/core/transfer/download_test_fixture.hpp"

namespace velmora::testkit {
namespace {

using namespace std::chrono_literals;

// Drives a reporter on a ManualClock: each step adds bytes to the counter,
// moves time by one period and takes what the reporter sent.
class ProgressReporterTest : public DownloadFixture {
 protected:
  void SetUp() override {
    DownloadFixture::SetUp();
    download_ = add_download("/unused");
  }

  void start(std::optional<std::uint64_t> total) {
    reporter_ = spawn_progress_reporter(ProgressReporterInputs{
        download_.id, total, counter_, paused_, cancelled_, sender_, store_, clock_});
    ASSERT_TRUE(clock_->wait_for_sleepers(1));
  }

  // One period; returns the event it sent, if any.
  std::optional<events::DownloadProgress> period(std::uint64_t bytes) {
    counter_->fetch_add(bytes);
    clock_->advance(500ms);
    EXPECT_TRUE(clock_->wait_for_sleepers(1));  // the cycle is over, the next sleep begun
    std::optional<events::DownloadProgress> sent;
    for (const CoreEvent& event : drain_events()) {
      if (const auto* progress = std::get_if<events::DownloadProgress>(&event)) sent = *progress;
    }
    return sent;
  }

  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  Download download_;
  std::shared_ptr<std::atomic<std::uint64_t>> counter_ =
      std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<std::atomic<bool>> paused_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
  Task reporter_;
};

TEST_F(ProgressReporterTest, ASteadyRateIsApproachedFromBelow) {
  const std::uint64_t rate = 1'000'000;  // bytes per second: half of it per period
  start(10'000'000);
  const std::uint64_t expected[] = {150'000, 277'500, 385'875};
  std::uint64_t current = 0;
  for (const std::uint64_t speed : expected) {
    current += rate / 2;
    const auto event = period(rate / 2);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->downloaded, current);
    EXPECT_EQ(event->total, 10'000'000u);
    EXPECT_EQ(event->speed, speed);
    EXPECT_EQ(event->eta, (10'000'000 - current) / speed);
  }
}

TEST_F(ProgressReporterTest, WithoutATotalThereIsNoRemainingTime) {
  start(std::nullopt);
  const auto event = period(1000);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->total, std::nullopt);
  EXPECT_EQ(event->eta, std::nullopt);
}

TEST_F(ProgressReporterTest, APausedDownloadIsSilentAndStartsFromZeroAfterwards) {
  start(std::nullopt);
  ASSERT_TRUE(period(500'000));
  ASSERT_TRUE(period(500'000));
  paused_->store(true);
  EXPECT_FALSE(period(500'000));
  EXPECT_FALSE(period(0));
  paused_->store(false);
  const auto event = period(500'000);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->speed, 150'000u);
}

// Noted for the store's batch of counts, which the test writes after every
// period.
TEST_F(ProgressReporterTest, TheCountIsStoredOncePerFiveSeconds) {
  ASSERT_TRUE(store_->update_status(download_.id, DownloadStatus::Downloading, std::nullopt).ok());
  start(std::nullopt);
  const auto stored_after = [&](std::uint64_t bytes) {
    EXPECT_TRUE(period(bytes));
    EXPECT_TRUE(store_->flush_progress());
    return stored(download_.id).downloaded;
  };
  for (int i = 1; i <= 9; ++i) ASSERT_EQ(stored_after(100), 0u) << i;
  EXPECT_EQ(stored_after(100), 1000u);  // 5 s after the start
  EXPECT_EQ(stored_after(100), 1000u);
}

TEST_F(ProgressReporterTest, AStoppedReporterSendsNothingMore) {
  start(std::nullopt);
  reporter_.stop_and_join();
  EXPECT_TRUE(drain_events().empty());
}

}  // namespace
}  // namespace velmora::testkit
