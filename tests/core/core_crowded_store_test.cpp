// Hundreds of slow downloads running at once on a store of two connections
// whose waiters give up quickly. Their periodic counts must not queue for
// the store (a wait that runs out would fail a segment); they are noted and
// written together. Adds, pauses and resumes made meanwhile get their turn,
// and once everything ended the stored counts are the bytes on disk.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/core.hpp"
#include "core/transfer/segment_plan.hpp"
#include "tests/core/core_test_fixture.hpp"
#include "tests/support/idle_peers.hpp"
#include "tests/support/test_body.hpp"

namespace velmora::testkit {
namespace {

constexpr int kDownloads = 200;
constexpr int kAddedMeanwhile = 50;
constexpr int kPaused = 20;
constexpr std::uint32_t kSegments = 4;
// Just over the size the engine splits (1 MiB), in four segments at
// 128 KiB/s each: every download runs for about two seconds, long enough
// for its counts to be noted and written a few times while all the others
// run too.
constexpr std::uint64_t kBodyBytes = kMinSplitSize + 4 * 1024;
constexpr std::uint64_t kBytesPerSecond = 128 * 1024;

class CrowdedStoreTest : public CoreFixture {
 protected:
  Core& start_crowded() {
    // A thousand sockets and part files at once outgrow the 1,024
    // descriptors a desktop session starts a process with; the program lifts
    // its own limit at start, and so does this test.
    raise_own_descriptor_limit();
    CoreOptions options;
    options.store.pool.max_connections = 2;
    options.store.pool.acquire_timeout = std::chrono::milliseconds(250);
    Core& core = start_core(std::move(options));
    Settings settings = core.current_settings();
    settings.max_concurrent_downloads = kDownloads + kAddedMeanwhile;
    settings.default_segments = kSegments;
    settings.max_retries = 0;  // a retry would hide a failed segment
    EXPECT_TRUE(core.apply_settings(settings).ok());
    return core;
  }

  std::string path_of(int i) const { return fmt::format("/slow/{:03}.bin", i); }

  CoreResult<Download> add(Core& core, int i, bool start) {
    return core.add_download(server_.url(path_of(i)), destination(), nil_uuid(), std::nullopt,
                             std::nullopt, start);
  }

  // nullopt while the store is too busy to answer within the acquire
  // limit (this read has no patience of its own; the engine's have).
  std::optional<std::uint64_t> stored_with(DownloadStatus status) {
    auto listed = core_->download_manager->pool()->get_downloads_with_status(status);
    if (!listed.ok()) return std::nullopt;
    return listed.value().size();
  }

  // Waits until `count` downloads are Completed, or one failed, or none
  // completed for a minute: a slow machine takes longer, never fails.
  // Stalled answers are let go on the way.
  bool wait_completed(std::uint64_t count) {
    constexpr auto patience = std::chrono::seconds(60);
    std::uint64_t completed = 0;
    auto last_progress = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - last_progress < patience) {
      server_.release_stalls();
      if (stored_with(DownloadStatus::Failed).value_or(0) > 0) return false;
      const std::uint64_t now_completed =
          stored_with(DownloadStatus::Completed).value_or(completed);
      if (now_completed >= count) return true;
      if (now_completed > completed) {
        completed = now_completed;
        last_progress = std::chrono::steady_clock::now();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // The downloads the test pauses: each of their answers stops mid-body
  // until released, so they are still running when paused, however slow
  // the machine.
  static bool held(int i) { return i < kDownloads && i % (kDownloads / kPaused) == 0; }
};

TEST_F(CrowdedStoreTest, SlowDownloadsOnATwoConnectionStoreAllCompleteWithTheirCountsStored) {
  Core& core = start_crowded();
  const Body body = Body::generated(kBodyBytes, 7);
  for (int i = 0; i < kDownloads + kAddedMeanwhile; ++i) {
    server_.serve(path_of(i), {.body = body,
                               .bytes_per_second = kBytesPerSecond,
                               .stall = held(i) ? std::optional(Stall{.after_bytes = 16 * 1024})
                                                : std::nullopt});
  }

  std::vector<Uuid> ids;
  for (int i = 0; i < kDownloads; ++i) {
    auto added = add(core, i, true);
    ASSERT_TRUE(added.ok()) << core_error_message(added.error());
    ids.push_back(added->id);
  }
  // Most transfers are under way (the name probes count too) before the
  // adds and pauses below.
  ASSERT_TRUE(server_.wait_for_requests(kDownloads * kSegments, std::chrono::seconds(60)));

  // The page's batch while all of them run: every add gets its answer and
  // its row, in the order they were made.
  std::vector<Uuid> added_meanwhile;
  for (int i = kDownloads; i < kDownloads + kAddedMeanwhile; ++i) {
    auto added = add(core, i, false);
    ASSERT_TRUE(added.ok()) << core_error_message(added.error());
    added_meanwhile.push_back(added->id);
  }
  for (std::size_t i = 0; i < added_meanwhile.size(); ++i) {
    const Download record = stored(added_meanwhile[i]);
    EXPECT_EQ(record.status, DownloadStatus::Queued) << record.filename;
    if (i > 0) {
      EXPECT_GE(record.created_at, stored(added_meanwhile[i - 1]).created_at);
    }
  }

  // A pause is stored by the time it answers; the resume goes on from
  // there. Held mid-body, none of these can have ended first.
  for (int i = 0; i < kPaused; ++i) {
    const Uuid& id = ids[static_cast<std::size_t>(i * (kDownloads / kPaused))];
    ASSERT_TRUE(core.pause_download(id).ok());
    EXPECT_EQ(stored(id).status, DownloadStatus::Paused);
    ASSERT_TRUE(core.resume_download(id).ok());
  }
  for (const Uuid& id : added_meanwhile) ASSERT_TRUE(core.resume_download(id).ok());

  const bool completed = wait_completed(kDownloads + kAddedMeanwhile);
  ASSERT_TRUE(completed) << stored_with(DownloadStatus::Completed).value_or(0) << " completed, "
                         << stored_with(DownloadStatus::Failed).value_or(0) << " failed";
  ids.insert(ids.end(), added_meanwhile.begin(), added_meanwhile.end());
  for (const Uuid& id : ids) ASSERT_TRUE(wait_thread_end(id));

  for (const Uuid& id : ids) {
    const Download record = stored(id);
    ASSERT_EQ(record.status, DownloadStatus::Completed) << record.filename;
    const auto on_disk = std::filesystem::file_size(record.destination / record.filename);
    EXPECT_EQ(on_disk, kBodyBytes) << record.filename;
    EXPECT_EQ(record.downloaded, on_disk) << record.filename;
    const std::uint64_t in_segments = std::accumulate(
        record.segments.begin(), record.segments.end(), std::uint64_t{0},
        [](std::uint64_t sum, const Segment& segment) { return sum + segment.downloaded; });
    EXPECT_EQ(in_segments, on_disk) << record.filename;
  }
}

}  // namespace
}  // namespace velmora::testkit
