// The media job registry's two compound steps: a start registers its job
// only when none runs, and a pipeline takes out only its own entry, even
// when it ends before its start has returned.

#include "core/media/media_jobs.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace velmora {
namespace {

MediaJob job_with(std::shared_ptr<std::atomic<bool>> flag) {
  MediaJob job;
  job.stop_flag = std::move(flag);
  return job;
}

TEST(MediaJobRegistryClaims, ASecondStartSpawnsNothingAndLeavesTheRunningJob) {
  MediaJobRegistry jobs;
  const Uuid id = new_uuid_v4();
  const auto first = std::make_shared<std::atomic<bool>>(false);
  ASSERT_TRUE(jobs.try_insert(id, [&] { return job_with(first); }));

  bool spawned = false;
  EXPECT_FALSE(jobs.try_insert(id, [&] {
    spawned = true;
    return MediaJob{};
  }));
  EXPECT_FALSE(spawned);
  // The first job's entry is still the one a pause would reach.
  EXPECT_TRUE(jobs.stop_job(id, [](const MediaJob&) -> CoreStatus { return Unit{}; }));
  EXPECT_TRUE(first->load());
}

TEST(MediaJobRegistryClaims, APipelineRemovesOnlyTheEntryHoldingItsOwnStopFlag) {
  MediaJobRegistry jobs;
  const Uuid id = new_uuid_v4();
  const auto ended = std::make_shared<std::atomic<bool>>(false);
  const auto later = std::make_shared<std::atomic<bool>>(false);
  ASSERT_TRUE(jobs.try_insert(id, [&] { return job_with(later); }));

  EXPECT_FALSE(jobs.remove_if(id, ended));
  EXPECT_TRUE(jobs.contains(id));
  EXPECT_FALSE(jobs.remove_if(new_uuid_v4(), later));
  EXPECT_TRUE(jobs.remove_if(id, later));
  EXPECT_FALSE(jobs.contains(id));
  EXPECT_FALSE(jobs.remove_if(id, later));
}

// The spawned pipeline ends at once and removes its entry while its start
// is still inside the spawn: the removal must wait for the insertion, or
// the finished job would stay registered and block every later start.
TEST(MediaJobRegistryClaims, APipelineEndingDuringItsSpawnStillFindsItsEntry) {
  MediaJobRegistry jobs;
  const Uuid id = new_uuid_v4();
  const auto flag = std::make_shared<std::atomic<bool>>(false);

  std::mutex mutex;
  std::condition_variable changed;
  std::optional<bool> removed;
  std::thread pipeline;
  ASSERT_TRUE(jobs.try_insert(id, [&] {
    pipeline = std::thread([&] {
      const bool result = jobs.remove_if(id, flag);
      std::lock_guard lock(mutex);
      removed = result;
      changed.notify_all();
    });
    // Gives a removal that does not wait for the insertion the chance to
    // run first; a sound registry makes this wait run out.
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::milliseconds(200), [&] { return removed.has_value(); });
    return job_with(flag);
  }));
  pipeline.join();

  EXPECT_EQ(removed, true);
  EXPECT_FALSE(jobs.contains(id));
}

}  // namespace
}  // namespace velmora
