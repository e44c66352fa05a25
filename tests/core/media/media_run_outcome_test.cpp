// How one run of a streaming download ends: a user's stop that arrives
// during the join, failures whose texts merely name a stop, and a segment
// task that throws. The pipeline runs here on a task of the test's own,
// registered as a start registers it, so the test can step in at the join.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "core/media/media_http.hpp"
#include "core/media/media_jobs.hpp"
#include "core/media/media_pipeline.hpp"
#include "core/runtime/task.hpp"
#include "tests/core/media/media_test_fixture.hpp"

namespace velmora::testkit {
namespace {

class MediaRunOutcomeTest : public NoFfmpegMediaFixture {
 protected:
  // A stored, queued download of a synthetic stream of `count` segments.
  Download queued_stream(std::size_t count, const std::string& title) {
    auto queued = start(serve_synthetic_stream(count), MediaProtocol::hls, title, false);
    EXPECT_TRUE(queued.ok()) << (queued.ok() ? "" : core_error_message(queued.error()));
    return queued.ok() ? *queued : Download{};
  }

  std::vector<std::string> segment_urls(std::size_t count) const {
    std::vector<std::string> urls;
    for (std::size_t i = 0; i < count; ++i) {
      urls.push_back(server_.url("/s/seg" + std::to_string(i) + ".ts"));
    }
    return urls;
  }

  // Registers the job and runs its pipeline to its end; false when the run
  // did not end within the events' limit (it is aborted, or let go).
  bool run_pipeline(const Download& record, std::vector<std::string> urls,
                    MediaRunHooks hooks = {}) {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    std::stop_source abort;
    const bool registered = core().media_jobs->try_insert(record.id, [&] {
      MediaJob job;
      job.stop_flag = flag;
      job.abort = abort;
      return job;
    });
    if (!registered) return false;
    MediaPipelineInput input{.core = core().media_engine(),
                             .download_id = record.id,
                             .segment_urls = std::move(urls),
                             .output = destination() / record.filename,
                             .filename = record.filename,
                             .client = media_client_for(core().download_manager->client()),
                             .stop_flag = flag,
                             .retry_base = std::chrono::milliseconds(1),
                             .hooks = std::move(hooks)};
    Task run("media-run",
             [input = std::move(input), token = abort.get_token()](std::stop_token) mutable {
               run_media_pipeline(std::move(input), token);
             });
    const bool ended = run.wait_for(kEventLimit);
    if (!ended) {
      // A run stuck for good must fail the test, not hang it.
      abort.request_stop();
      if (!run.wait_for(std::chrono::seconds(5))) run.release();
    }
    return ended;
  }

  std::vector<std::string> scratch_files(const Uuid& id) const {
    std::vector<std::string> names;
    std::error_code missing;
    for (const auto& entry : std::filesystem::directory_iterator(scratch_of(id), missing)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

// Pause and cancel write their status themselves; a join that still
// succeeds afterwards must not bury it under Completed.
TEST_F(MediaRunOutcomeTest, AStopDuringTheJoinKeepsTheStopsStatusAndTheSegments) {
  struct Case {
    const char* name;
    DownloadStatus status;
  };
  for (const Case& c :
       {Case{"paused", DownloadStatus::Paused}, Case{"cancelled", DownloadStatus::Cancelled}}) {
    SCOPED_TRACE(c.name);
    const Download record = queued_stream(3, c.name);
    MediaRunHooks hooks;
    hooks.before_join = [&] {
      const CoreStatus stopped = c.status == DownloadStatus::Paused
                                     ? core().pause_download(record.id)
                                     : core().cancel_download(record.id);
      EXPECT_TRUE(stopped.ok());
    };
    ASSERT_TRUE(run_pipeline(record, segment_urls(3), std::move(hooks)));

    EXPECT_EQ(stored(record.id).status, c.status);
    const std::vector<DownloadStatus> statuses = events_->statuses(record.id);
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), c.status);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), DownloadStatus::Completed), 0);
    EXPECT_TRUE(logs_.contains("HLS download stopped by user"));
    EXPECT_FALSE(core().media_jobs->contains(record.id));
    // The joined file goes; the segments stay for the next run to join.
    EXPECT_FALSE(std::filesystem::exists(destination() / record.filename));
    EXPECT_EQ(scratch_files(record.id),
              (std::vector<std::string>{"seg_000000.ts", "seg_000001.ts", "seg_000002.ts"}));
  }
}

// Only the job's stop flag says the user stopped a run; an error that
// happens to name a stop is still a failure and must be stored as one.
TEST_F(MediaRunOutcomeTest, AnErrorNamingAStopIsAFailureWhenNobodyStoppedTheRun) {
  for (const std::string word : {"cancelled", "paused"}) {
    SCOPED_TRACE(word);
    const Download record = queued_stream(1, word);
    // Nothing listens there; the connection error names the host.
    ASSERT_TRUE(run_pipeline(record, {"http://" + word + ".localhost:1/seg.ts"}));

    const Download after = stored(record.id);
    EXPECT_EQ(after.status, DownloadStatus::Failed);
    ASSERT_TRUE(after.error.has_value());
    EXPECT_NE(after.error->find(word), std::string::npos) << *after.error;
    EXPECT_EQ(events_->statuses(record.id).back(), DownloadStatus::Failed);
    EXPECT_TRUE(logs_.contains("HLS download failed: " + *after.error));
  }
}

TEST_F(MediaRunOutcomeTest, ASegmentTaskThatThrowsFailsTheRunAndKeepsTheScratchFolder) {
  const Download record = queued_stream(4, "Thrown");
  MediaRunHooks hooks;
  hooks.before_segment_fetch = [](std::size_t index) {
    if (index == 1) throw std::runtime_error("segment source exploded");
  };
  ASSERT_TRUE(run_pipeline(record, segment_urls(4), std::move(hooks)));

  const Download after = stored(record.id);
  EXPECT_EQ(after.status, DownloadStatus::Failed);
  EXPECT_EQ(after.error, "Unknown error: Task panicked: segment source exploded");
  EXPECT_EQ(events_->statuses(record.id).back(), DownloadStatus::Failed);
  EXPECT_TRUE(logs_.contains("[HLS] Task panicked: segment source exploded"));
  EXPECT_FALSE(core().media_jobs->contains(record.id));

  // The other segments were fetched to their end and wait for the next run;
  // no fetch outlives the run and none left a partial file.
  EXPECT_TRUE(server_.wait_until_idle());
  EXPECT_EQ(scratch_files(record.id),
            (std::vector<std::string>{"seg_000000.ts", "seg_000002.ts", "seg_000003.ts"}));
  EXPECT_TRUE(server_.requests_to("/s/seg1.ts").empty());
  EXPECT_FALSE(std::filesystem::exists(destination() / record.filename));
}

// A long stream must not cost a thread per segment: the fetches run on a
// fixed set of workers, so memory follows the worker count rather than the
// stream's length.
TEST_F(MediaRunOutcomeTest, SegmentsAreFetchedByAtMostEightThreadsHoweverLongTheStream) {
  constexpr std::size_t kSegments = 400;
  const Download record = queued_stream(kSegments, "Long");
  std::mutex mutex;
  std::set<std::thread::id> threads;
  MediaRunHooks hooks;
  hooks.before_segment_fetch = [&](std::size_t) {
    std::lock_guard lock(mutex);
    threads.insert(std::this_thread::get_id());
  };
  ASSERT_TRUE(run_pipeline(record, segment_urls(kSegments), std::move(hooks)));

  EXPECT_EQ(stored(record.id).status, DownloadStatus::Completed) << logs_.dump();
  EXPECT_LE(threads.size(), kParallelSegments);
  EXPECT_EQ(read_file(destination() / stored(record.id).filename), synthetic_bytes(kSegments));
}

// Whatever a run throws ends it as Failed, announced, with its job gone: a
// row left Downloading with nothing running would never finish.
TEST_F(MediaRunOutcomeTest, AnExceptionOutsideTheSegmentFetchesIsStoredAsFailed) {
  const Download record = queued_stream(2, "Escaped");
  MediaRunHooks hooks;
  hooks.before_join = [] { throw std::system_error(EAGAIN, std::generic_category(), "no thread"); };
  ASSERT_TRUE(run_pipeline(record, segment_urls(2), std::move(hooks)));

  const Download after = stored(record.id);
  EXPECT_EQ(after.status, DownloadStatus::Failed);
  ASSERT_TRUE(after.error.has_value());
  EXPECT_TRUE(after.error->starts_with("Unknown error: Task panicked: no thread")) << *after.error;
  EXPECT_EQ(events_->statuses(record.id).back(), DownloadStatus::Failed);
  EXPECT_FALSE(core().media_jobs->contains(record.id));
}

// A file that appears at the final name while the stream downloads is the
// user's: the join never replaces it and takes the next free name, which is
// stored and announced.
TEST_F(MediaRunOutcomeTest, AFileCreatedAtTheFinalNameDuringTheDownloadSurvives) {
  const Download record = queued_stream(3, "Taken");
  MediaRunHooks hooks;
  hooks.before_join = [&] { write_file(destination() / record.filename, "precious"); };
  ASSERT_TRUE(run_pipeline(record, segment_urls(3), std::move(hooks)));

  EXPECT_EQ(read_file(destination() / record.filename), "precious");
  const Download after = stored(record.id);
  EXPECT_EQ(after.status, DownloadStatus::Completed);
  EXPECT_EQ(after.filename, "Taken (1).ts");
  EXPECT_EQ(read_file(destination() / after.filename), synthetic_bytes(3));
  EXPECT_TRUE(events_->wait_for([&](const CoreEvent& event) {
    const auto* updated = std::get_if<events::DownloadUpdated>(&event);
    return updated != nullptr && updated->download.id == record.id &&
           updated->download.filename == "Taken (1).ts";
  }));
  EXPECT_FALSE(std::filesystem::exists(scratch_of(record.id)));
}

}  // namespace
}  // namespace velmora::testkit
