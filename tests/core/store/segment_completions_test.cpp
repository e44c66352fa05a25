/*
 * These tests check that segment completions stored from several threads at once are gathered into
 * shared batches, and that each caller returns only with the outcome of the batch holding its row.
 * The first two drive SegmentCompletions with a write function of their own, so they can hold,
 * fail or throw from a batch at a chosen moment. The last runs the same path through a real store
 * with more callers than connections.
 */
#include "core/store/segment_completions.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/store/persistence.hpp"
#include "tests/core/store/store_test_fixture.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;

// Ids differ only in their first byte, which is all that BatchRecorder keeps of a row.
Uuid id_of(std::uint8_t n) {
  Uuid id{};
  id.data[0] = n;
  return id;
}

// Returns once at least this many calls are waiting. It has no time limit, so a call that never
// queues up would hang the test here.
void wait_for_waiting(const SegmentCompletions& completions, std::size_t count) {
  while (completions.waiting() < count) std::this_thread::yield();
}

// Writes recorded batch by batch; the first batch is held until the test
// lets it go, and each batch's outcome is chosen by the test.
struct BatchRecorder {
  // Guards batches, which the writing threads fill while the test thread looks on. The outcomes
  // are set before any thread starts.
  std::mutex mutex;
  std::vector<std::vector<std::uint8_t>> batches;  // first byte of each row's id
  std::promise<void> release_first;
  // Built from release_first, which therefore has to be declared before it.
  std::shared_future<void> first_released = release_first.get_future().share();
  std::vector<CoreStatus> outcomes;  // by batch; success past the end

  CoreStatus write(std::span<const CompletedSegment> rows) {
    std::size_t number = 0;
    {
      // The lock ends before the wait below. The test takes the same mutex to see that the first
      // batch has arrived, so holding it while waiting would deadlock.
      std::lock_guard lock(mutex);
      number = batches.size();
      auto& batch = batches.emplace_back();
      for (const auto& row : rows) batch.push_back(row.download_id.data[0]);
    }
    if (number == 0) first_released.wait();
    if (number < outcomes.size()) return outcomes[number];
    return Unit{};
  }
};

TEST(SegmentCompletionsTest, RowsArrivingDuringABatchGoTogetherInTheNextAndHearItsOutcome) {
  BatchRecorder recorder;
  // The first batch succeeds and the second fails, so a caller given the wrong batch's outcome is
  // noticed.
  recorder.outcomes = {Unit{}, fail(CoreError::database("disk I/O error"))};
  SegmentCompletions completions([&](auto rows) { return recorder.write(rows); });

  auto first = std::async(std::launch::async, [&] { return completions.store({id_of(1), 0, 10}); });
  // The first caller writes its own row alone and holds the lead meanwhile.
  while (true) {
    // Locked anew in each round, so that the writer gets its turn to record the batch.
    std::lock_guard lock(recorder.mutex);
    if (!recorder.batches.empty()) break;
  }
  constexpr std::uint8_t kLater = 5;
  std::vector<std::future<CoreStatus>> later;
  for (std::uint8_t n = 2; n < 2 + kLater; ++n) {
    later.push_back(std::async(std::launch::async, [&completions, n] {
      return completions.store({id_of(n), 1, 20});
    }));
  }
  // All five must be queued before the first batch is released; a late one would end up in a third
  // batch.
  wait_for_waiting(completions, kLater);
  for (auto& waiting : later) EXPECT_EQ(waiting.wait_for(0s), std::future_status::timeout);
  recorder.release_first.set_value();

  EXPECT_TRUE(first.get().ok());
  for (auto& waiting : later) {
    const CoreStatus outcome = waiting.get();
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().kind, CoreErrorKind::DatabaseError);
  }
  // Read without the mutex, since each call has returned and nothing writes any more.
  ASSERT_EQ(recorder.batches.size(), 2u);
  EXPECT_EQ(recorder.batches[0], std::vector<std::uint8_t>{1});
  // Only the size is compared, because the order in which the threads queue up is not fixed.
  EXPECT_EQ(recorder.batches[1].size(), kLater);

  // The lead was given back: a row on its own is written at once.
  EXPECT_TRUE(completions.store({id_of(9), 0, 1}).ok());
  EXPECT_EQ(recorder.batches.size(), 3u);
}

TEST(SegmentCompletionsTest, ABatchThatThrowsFailsItsRowsAndLeavesNoCallerAsleep) {
  bool thrown = false;
  SegmentCompletions completions([&](std::span<const CompletedSegment>) -> CoreStatus {
    // The exchange yields false on the first call only, so the first batch throws and the next
    // succeeds. The exception must reach the caller as a DatabaseError, and the second store would
    // hang if the throw had left the lead taken.
    if (!std::exchange(thrown, true)) throw std::runtime_error("out of memory");
    return Unit{};
  });
  const CoreStatus failed = completions.store({id_of(1), 0, 10});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().kind, CoreErrorKind::DatabaseError);
  EXPECT_TRUE(completions.store({id_of(1), 0, 10}).ok());
}

// Many segments ending at once on a store of two connections: each caller
// finds its own row complete the moment its call returns.
TEST(SegmentCompletionsTest, SegmentsEndingTogetherAreEachStoredCompleteWhenTheCallReturns) {
  testing_store::TempDir dir;
  PersistenceOptions options;
  options.pool.max_connections = 2;
  options.progress_period = 0ms;
  auto opened = Persistence::open(dir.path(), nullptr, std::move(options));
  ASSERT_TRUE(opened.ok()) << core_error_message(opened.error());
  const std::shared_ptr<Persistence> store = std::move(opened).value();

  constexpr int kDownloads = 8;
  constexpr std::uint32_t kSegments = 4;
  std::vector<Download> downloads;
  for (int d = 0; d < kDownloads; ++d) {
    Download download = new_download("https://example.com/a.bin", "/tmp/dest", nil_uuid());
    download.filename = "a" + std::to_string(d) + ".bin";
    download.size = 400;
    download.status = DownloadStatus::Downloading;
    for (std::uint32_t s = 0; s < kSegments; ++s) {
      // Four ranges of 100 bytes with inclusive ends, 0 to 99 up to 300 to 399, fill the size of
      // 400.
      download.segments.push_back({s, s * 100, s * 100 + 99, 0, false});
    }
    ASSERT_TRUE(store->save_download(download).ok());
    downloads.push_back(download);
  }

  // Counts all 32 callers, 8 downloads by 4 segments, so that their updates start together. Each
  // caller needs a thread of its own: with fewer running, the latch would never open.
  std::latch go(kDownloads * kSegments);
  std::vector<std::future<bool>> callers;
  for (const Download& download : downloads) {
    for (std::uint32_t s = 0; s < kSegments; ++s) {
      // The segment number is copied because the loop changes it while the threads run.
      callers.push_back(std::async(std::launch::async, [&, id = download.id, s] {
        store->note_segment_progress(id, s, 50);  // a pending note must not undo it
        go.arrive_and_wait();
        if (!store->update_segment(id, s, 100, true).ok()) return false;
        auto read = store->get_download(id);
        if (!read.ok() || !read.value()) return false;
        const Segment& stored = read.value()->segments.at(s);
        return stored.complete && stored.downloaded == 100;
      }));
    }
  }
  for (auto& caller : callers) EXPECT_TRUE(caller.get());
  // Writes out whatever progress notes are still pending, so the second read would show a note of
  // 50 bytes that had replaced the finished 100.
  ASSERT_TRUE(store->flush_progress());
  for (const Download& download : downloads) {
    auto read = store->get_download(download.id);
    ASSERT_TRUE(read.ok() && read.value());
    for (const Segment& segment : read.value()->segments) {
      EXPECT_TRUE(segment.complete);
      EXPECT_EQ(segment.downloaded, 100u);
    }
  }
}

}  // namespace
}  // namespace velmora
