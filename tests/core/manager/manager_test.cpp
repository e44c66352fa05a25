/*
 * Runs a download manager against a test server and checks each outcome from several sides: return
 * values, stored rows, announced statuses, log lines, requests received and file hashes. The usual
 * path is to serve a body, add a record, start it, hold the transfer at a known point, act on the
 * manager, let go, and wait for the download's thread to end. Two tools make the timing certain: a
 * server stall holds a run in mid-transfer, and a gate in a manager hook holds it at a later step.
 * Server, store, events and logs come from the fixture and are shared by the cases of a looping
 * test, so such loops use a new path per case. A final status can be seen while the id is still
 * registered, so checks on the registry come after the wait for the thread.
 */
#include "core/manager/manager.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <fstream>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/store/scratch_dir.hpp"
#include "core/transfer/part_files.hpp"
#include "tests/core/manager/manager_test_fixture.hpp"
#include "tests/support/test_body.hpp"

namespace velmora::testkit {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr std::uint64_t kKiB = 1024;

// A body whose single answer holds still after 64 KiB until released.
Resource stalling(const Body& body) {
  // The body must be longer than 64 KiB to be caught unfinished. Callers here pass 128 or 256 KiB,
  // so at the stall at least half is still to come.
  return Resource{.body = body, .stall = Stall{.after_bytes = 64 * kKiB, .attempts = 1}};
}

// Lets the first return of a download's task wait at a gate.
DownloadManagerOptions hold_first_return(Gate& gate, std::atomic<int>& returns) {
  // The hook keeps references to the caller's gate and counter, so both must outlive every task
  // that can still return. The tests therefore wait for the thread to end before those locals go
  // out of scope.
  DownloadManagerOptions options;
  options.after_task_returned = [&gate, &returns](const Uuid&) {
    // fetch_add yields the value before the addition, so just the first return sees 0 and waits. A
    // second run of the same download sees 1 and passes, which lets restarts finish without
    // another open().
    if (returns.fetch_add(1) == 0) gate.arrive_and_wait();
  };
  return options;
}

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  // An ofstream does not create missing folders. The temporary stream on the next line is closed
  // at the end of its statement, so the bytes are in the file before the function returns.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

using ManagerTest = ManagerFixture;

TEST_F(ManagerTest, StartedDownloadCompletesAndLeavesTheRegistry) {
  const Body body = Body::generated(300 * kKiB, 3);
  server_.serve("/a.bin", {.body = body});
  DownloadManager& manager = make_manager();
  const Download download = add_record("/a.bin", "a.bin");

  ASSERT_TRUE(manager.start_download(download, one_segment()).ok());
  ASSERT_TRUE(events_.wait_for_status(download.id, DownloadStatus::Completed)) << logs_.dump();
  // Completed is announced before the entry is gone, so the registry check below needs this second
  // wait.
  ASSERT_TRUE(wait_thread_end(download.id));

  EXPECT_FALSE(manager.is_active(download.id));
  EXPECT_EQ(file_sha256_hex(destination() / "a.bin"), body.sha256_hex());
  EXPECT_EQ(stored(download.id).status, DownloadStatus::Completed);
  EXPECT_TRUE(
      logs_.contains(fmt::format("Starting download {}: a.bin (segments: 1, speed_limit: "
                                 "None, max_retries: 0)",
                                 uuid_text(download.id))));

  // Gone from the registry, the id starts anew.
  ASSERT_TRUE(manager.start_download(stored(download.id), one_segment()).ok());
  ASSERT_TRUE(wait_thread_end(download.id));
  // Both runs show in full: the second start, given a row already stored as Completed, announces
  // Downloading and Completed again.
  EXPECT_THAT(events_.statuses(download.id),
              ElementsAre(DownloadStatus::Downloading, DownloadStatus::Completed,
                          DownloadStatus::Downloading, DownloadStatus::Completed));
}

TEST_F(ManagerTest, StartOfARunningIdWarnsAndChangesNothing) {
  const Body body = Body::generated(256 * kKiB, 4);
  server_.serve("/slow.bin", stalling(body));
  DownloadManager& manager = make_manager();
  const Download download = add_record("/slow.bin");

  ASSERT_TRUE(manager.start_download(download, one_segment()).ok());
  // The stall pins the first run in mid-transfer, so the second start is sure to meet a registered
  // download and not one that has just finished.
  ASSERT_TRUE(server_.wait_for_stalls(1));
  // A repeated start is no error to the caller: it returns ok, and the warning in the log is what
  // tells it apart.
  ASSERT_TRUE(manager.start_download(download, one_segment()).ok());

  EXPECT_TRUE(
      logs_.contains(fmt::format("Download {} is already running", uuid_text(download.id))));
  EXPECT_EQ(manager.active_count(), 1u);
  EXPECT_EQ(gets("/slow.bin"), 1u);
  server_.release_stalls();
  ASSERT_TRUE(events_.wait_for_status(download.id, DownloadStatus::Completed));
  ASSERT_TRUE(wait_thread_end(download.id));
  EXPECT_THAT(events_.statuses(download.id),
              ElementsAre(DownloadStatus::Downloading, DownloadStatus::Completed));
}

// Starts of one id from several threads at once (a batch's start, the
// user's resume, a slot handed on): one of them runs the download, the
// others find it running, and the server hears one request.
TEST_F(ManagerTest, StartsOfOneIdAtOnceRunItOnce) {
  constexpr int kStarts = 8;
  const Body body = Body::generated(256 * kKiB, 5);
  server_.serve("/once.bin", stalling(body));
  DownloadManager& manager = make_manager();
  const Download download = add_record("/once.bin", "once.bin");

  {
    // Each thread counts down and then blocks until all eight have arrived, so the start calls are
    // released together. Declared before the threads, the latch also outlives them.
    std::latch ready(kStarts);
    // The jthreads join when this block closes, so all eight calls have returned before the checks
    // that follow.
    std::vector<std::jthread> starters;
    for (int i = 0; i < kStarts; ++i) {
      starters.emplace_back([&] {
        ready.arrive_and_wait();
        EXPECT_TRUE(manager.start_download(download, one_segment()).ok());
      });
    }
  }
  ASSERT_TRUE(server_.wait_for_stalls(1));
  EXPECT_EQ(manager.active_count(), 1u);
  server_.release_stalls();
  ASSERT_TRUE(events_.wait_for_status(download.id, DownloadStatus::Completed)) << logs_.dump();
  ASSERT_TRUE(wait_thread_end(download.id));
  EXPECT_EQ(gets("/once.bin"), 1u);
  EXPECT_EQ(file_sha256_hex(destination() / "once.bin"), body.sha256_hex());
  EXPECT_THAT(events_.statuses(download.id),
              ElementsAre(DownloadStatus::Downloading, DownloadStatus::Completed));
}

// No limit and a limit of 0 both lead to the unlimited rate, yet the start line in the log keeps
// them apart as None and Some(0). Any case with a positive limit gets exactly that rate.
TEST_F(ManagerTest, SpeedLimitChoosesTheBucket) {
  struct Case {
    std::optional<std::uint64_t> limit;
    const char* shown;
    const char* limiter_line;
    std::uint64_t rate;
  };
  const Case cases[] = {
      {std::nullopt, "None", "No speed limit - using unlimited rate limiter",
       RateLimiter::kUnlimitedRate},
      {0, "Some(0)", "No speed limit - using unlimited rate limiter", RateLimiter::kUnlimitedRate},
      {1'000'000, "Some(1000000)", "Setting rate limiter to 1000000 bytes/sec", 1'000'000},
  };
  DownloadManager& manager = make_manager();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    // The increment here makes n the number of cases begun: the first case serves /limit0.bin and
    // then waits for 1 stall, the second serves /limit1.bin and waits for 2.
    const std::string path = fmt::format("/limit{}.bin", n++);
    server_.serve(path, stalling(Body::generated(128 * kKiB)));
    const Download download = add_record(path, path.substr(1));
    // The first two cases expect the same limiter line, so without clearing, the second could pass
    // on the line the first one left.
    logs_.clear();

    DownloadStart start = one_segment();
    start.speed_limit = c.limit;
    ASSERT_TRUE(manager.start_download(download, start).ok());
    // The rate is read from the running download, so the transfer is held still until that check
    // is done.
    ASSERT_TRUE(server_.wait_for_stalls(static_cast<std::size_t>(n)));
    EXPECT_EQ(manager.active_rate_limit(download.id), c.rate);
    EXPECT_TRUE(logs_.contains(fmt::format("speed_limit: {}, max_retries: 0)", c.shown)));
    EXPECT_TRUE(logs_.contains(c.limiter_line));
    server_.release_stalls();
    ASSERT_TRUE(wait_thread_end(download.id));
  }
}

// The counter begins at the sum of the segments' bytes if that is above zero, and otherwise at the
// record's own figure. Segments of 100 and 200 give 300 although the record says 500, while
// segments of 0 and 0 fall back to the record's 1234.
TEST_F(ManagerTest, CounterStartsFromTheStoredSegmentsElseTheRecord) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> segment_bytes;  // empty: no segments yet
    std::uint64_t downloaded;
    std::uint64_t first_progress;
  };
  const Case cases[] = {
      {"segments", {100, 200}, 500, 300},
      {"none", {}, 700, 700},
      {"empty", {0, 0}, 1234, 1234},
  };
  const Body body = Body::generated(4000, 9);
  DownloadManager& manager = make_manager();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = fmt::format("/{}.bin", c.name);
    server_.serve(path, {.body = body});
    Download download = add_record(path, fmt::format("{}.bin", c.name));
    download.downloaded = c.downloaded;
    // The 4000-byte body is cut into two ranges with inclusive ends: i = 0 gives 0 to 1999 and i =
    // 1 gives 2000 to 3999. The case without segments skips the loop and leaves the size unset
    // too.
    for (std::uint32_t i = 0; i < c.segment_bytes.size(); ++i) {
      download.size = body.size();
      download.segments.push_back(
          Segment{i, i * 2000ULL, i * 2000ULL + 1999, c.segment_bytes[i], false});
    }
    ASSERT_TRUE(store_->save_download(download).ok());

    ASSERT_TRUE(manager.start_download(download, DownloadStart{.segment_count = 2}).ok());
    ASSERT_TRUE(wait_thread_end(download.id));
    // Events of earlier cases are still in the list, so the search matches on the id as well as on
    // the event type. The first match carries the starting counter, before new bytes can blur it.
    const auto first = events_.index_of([&](const CoreEvent& event) {
      const auto* progress = std::get_if<events::DownloadProgress>(&event);
      return progress != nullptr && progress->id == download.id;
    });
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(std::get<events::DownloadProgress>(events_.all()[*first]).downloaded,
              c.first_progress);
    // No part files were written for these records, so the claimed bytes exist nowhere on disk.
    // The file must come out whole all the same.
    EXPECT_EQ(file_sha256_hex(destination() / download.filename), body.sha256_hex());
  }
}

TEST_F(ManagerTest, AStartContinuesWhereItsPartFilesAreWhateverTheSettingNowSays) {
  const Body body = Body::generated(200 * kKiB, 5);
  server_.serve("/resume.bin", {.body = body});
  DownloadManager& manager = make_manager();
  Download download = add_record("/resume.bin", "resume.bin");
  download.size = body.size();
  // One segment covers bytes 0 to 204799, with the first 51200 marked as done. The part file
  // written below has to hold just as many bytes for the resume to start there.
  download.segments = {Segment{0, 0, body.size() - 1, 50 * kKiB, false}};
  ASSERT_TRUE(store_->save_download(download).ok());
  // The earlier run wrote beside the database; the setting now says the
  // destination folder.
  write_bytes(part_file_path(app_scratch(), download.id, 0), body.slice(0, 50 * kKiB));
  // The setting is changed before the start, so the manager has to choose between the folder it
  // names and the folder where the part file lies. The part file wins.
  manager.set_manager_settings(TempStorageSettings{"destination", std::nullopt});

  ASSERT_TRUE(manager.start_download(download, one_segment()).ok());
  ASSERT_TRUE(wait_thread_end(download.id));

  EXPECT_TRUE(logs_.contains(
      fmt::format("Scratch directory for {}: {}", uuid_text(download.id), app_scratch().string())));
  const auto requests = server_.requests_to("/resume.bin");
  // A single request, for bytes 51200 to 204799, shows that the start neither fetched the first
  // part again nor asked for anything beforehand.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Range"), fmt::format("bytes={}-{}", 50 * kKiB, body.size() - 1));
  // The first 50 KiB can come only from the part file, so a matching hash proves that they were
  // kept and joined to the new bytes in the right order.
  EXPECT_EQ(file_sha256_hex(destination() / "resume.bin"), body.sha256_hex());

  // Without part files anywhere, the setting decides.
  Download fresh = add_record("/resume.bin", "fresh.bin");
  EXPECT_EQ(manager.scratch_dir_for(fresh), destination() / destination_scratch_dir_name);
}

TEST_F(ManagerTest, PauseAndResumeDuringTheMergeAreIgnored) {
  const Body body = Body::generated(300 * kKiB, 9);
  server_.serve("/m.bin", {.body = body});
  Gate gate;
  DownloadManagerOptions options;
  // The hook stops the task after the transfer and before the merge, so the pause and the wake
  // below are sure to fall in that window.
  options.before_merge = [&gate](const Uuid&) { gate.arrive_and_wait(); };
  DownloadManager& manager = make_manager(std::move(options));
  const Download download = add_record("/m.bin", "m.bin");
  ASSERT_TRUE(manager.start_download(download, one_segment()).ok());
  ASSERT_TRUE(gate.wait_arrived());

  // Being ignored is not reported as a failure: the pause returns ok and the wake returns true.
  // The unchanged Downloading row, read while the gate is still shut, shows that neither took
  // effect.
  ASSERT_TRUE(manager.pause_active_download(download.id).ok());
  EXPECT_TRUE(manager.wake_download(download.id, std::nullopt));
  EXPECT_EQ(stored(download.id).status, DownloadStatus::Downloading);
  gate.open();

  ASSERT_TRUE(events_.wait_for_status(download.id, DownloadStatus::Completed)) << logs_.dump();
  ASSERT_TRUE(wait_thread_end(download.id));
  // A pause that had been acted on would leave a Paused between these two.
  EXPECT_THAT(events_.statuses(download.id),
              ElementsAre(DownloadStatus::Downloading, DownloadStatus::Completed));
  EXPECT_EQ(stored(download.id).status, DownloadStatus::Completed);
  EXPECT_EQ(file_sha256_hex(destination() / "m.bin"), body.sha256_hex());
}

TEST_F(ManagerTest, PausingARunningDownloadIsWrittenAndAnnouncedOnce) {
  server_.serve("/p.bin", stalling(Body::generated(256 * kKiB)));
  DownloadManager& manager = make_manager();
  const Download download = add_record("/p.bin");
  ASSERT_TRUE(manager.start_download(download, one_segment()).ok());
  ASSERT_TRUE(server_.wait_for_stalls(1));

  ASSERT_TRUE(manager.pause_active_download(download.id).ok());
  EXPECT_TRUE(
      logs_.contains(fmt::format("Signaled pause for download {}", uuid_text(download.id))));
  // The row says Paused as soon as the call returns, while the server still holds the transfer. It
  // is read again after the thread ends, to catch a task that writes something else on its way
  // out.
  EXPECT_EQ(stored(download.id).status, DownloadStatus::Paused);
  server_.release_stalls();
  ASSERT_TRUE(wait_thread_end(download.id));

  EXPECT_FALSE(manager.is_active(download.id));
  // The pausing call and the stopping task both know of the pause, and a second announcement from
  // either would show up here.
  EXPECT_THAT(events_.statuses(download.id),
              ElementsAre(DownloadStatus::Downloading, DownloadStatus::Paused));
  EXPECT_EQ(stored(download.id).status, DownloadStatus::Paused);
  // The part file has to survive a pause, since a later start continues from it.
  EXPECT_TRUE(file_length(part_file_path(app_scratch(), download.id, 0)).has_value());
}

TEST_F(ManagerTest, CancellingARunningDownloadTakesItOutAtOnceAndKeepsItsParts) {
  server_.serve("/c.bin", stalling(Body::generated(256 * kKiB)));
  DownloadManager& manager = make_manager();
  const Download download = add_record("/c.bin");
  ASSERT_TRUE(manager.start_download(download, one_segment()).ok());
  ASSERT_TRUE(server_.wait_for_stalls(1));
  // The handle is fetched before the cancel because the cancel takes the id out of the registry at
  // once, while the thread is still running and has to be waited for.
  const TaskCompletion thread = manager.download_thread(download.id);

  ASSERT_TRUE(manager.cancel_active_download(download.id).ok());
  EXPECT_FALSE(manager.is_active(download.id));
  EXPECT_TRUE(logs_.contains(fmt::format("Cancelled download {}", uuid_text(download.id))));
  EXPECT_EQ(stored(download.id).status, DownloadStatus::Cancelled);
  server_.release_stalls();
  ASSERT_TRUE(thread.wait_for(kEventLimit));

  // Cancelling a running download announces Cancelled twice, where an idle one, as in the next
  // test, announces it once. Listeners must cope with the repeat.
  EXPECT_THAT(events_.statuses(download.id),
              ElementsAre(DownloadStatus::Downloading, DownloadStatus::Cancelled,
                          DownloadStatus::Cancelled));
  EXPECT_EQ(stored(download.id).status, DownloadStatus::Cancelled);
  EXPECT_TRUE(file_length(part_file_path(app_scratch(), download.id, 0)).has_value());
}

TEST_F(ManagerTest, PauseAndCancelOfADownloadThatIsNotRunningWriteAndAnnounce) {
  DownloadManager& manager = make_manager();
  const Download queued = add_record("/q.bin");
  const Uuid unknown = new_uuid_v4();

  ASSERT_TRUE(manager.pause_active_download(queued.id).ok());
  EXPECT_EQ(stored(queued.id).status, DownloadStatus::Paused);
  ASSERT_TRUE(manager.cancel_active_download(queued.id).ok());
  EXPECT_EQ(stored(queued.id).status, DownloadStatus::Cancelled);
  // An id with no row in the store gets the same answer as a queued one: both calls return ok and
  // both statuses are announced. A speed limit change for an unknown id fails instead.
  ASSERT_TRUE(manager.pause_active_download(unknown).ok());
  ASSERT_TRUE(manager.cancel_active_download(unknown).ok());

  EXPECT_THAT(events_.statuses(queued.id),
              ElementsAre(DownloadStatus::Paused, DownloadStatus::Cancelled));
  EXPECT_THAT(events_.statuses(unknown),
              ElementsAre(DownloadStatus::Paused, DownloadStatus::Cancelled));
  // These two lines belong to running downloads, so their absence shows that the calls took the
  // other path.
  EXPECT_FALSE(logs_.contains("Signaled pause"));
  EXPECT_FALSE(logs_.contains("Cancelled download"));
}

// A resume that clears the pause after the task has already stopped for it
// must not leave the download stored as Downloading with nothing running.
TEST_F(ManagerTest, AWithdrawnPauseThatCameTooLateRunsTheDownloadAgain) {
  Gate gate;
  std::atomic<int> returns{0};
  DownloadManager& manager = make_manager(hold_first_return(gate, returns));
  const Body body = Body::generated(256 * kKiB, 6);
  server_.serve("/late.bin", stalling(body));
  const Download download = add_record("/late.bin", "late.bin");
  ASSERT_TRUE(manager.start_download(download, one_segment()).ok());
  ASSERT_TRUE(server_.wait_for_stalls(1));

  // The order matters: the pause is set while the transfer stalls, the release lets the task run
  // into it, and the gate then holds the download after its task has returned but before its entry
  // is gone. The wake falls into that gap.
  ASSERT_TRUE(manager.pause_active_download(download.id).ok());
  server_.release_stalls();
  ASSERT_TRUE(gate.wait_arrived());  // the task has stopped for the pause
  // True tells the caller that the download is taken care of, so the caller will not start it. The
  // manager then has to run it again itself once the gate opens.
  EXPECT_TRUE(manager.wake_download(download.id, std::nullopt));
  gate.open();

  ASSERT_TRUE(events_.wait_for_status(download.id, DownloadStatus::Completed)) << logs_.dump();
  ASSERT_TRUE(wait_thread_end(download.id));
  EXPECT_EQ(stored(download.id).status, DownloadStatus::Completed);
  EXPECT_EQ(file_sha256_hex(destination() / "late.bin"), body.sha256_hex());
  EXPECT_FALSE(manager.is_active(download.id));
}

// A start of an id whose cancelled task is still winding down waits for that
// task, so two tasks never write the same part files.
TEST_F(ManagerTest, AStartDuringACancelledTasksWindDownIsDeferredUntilItEnds) {
  Gate gate;
  std::atomic<int> returns{0};
  DownloadManager& manager = make_manager(hold_first_return(gate, returns));
  const Body body = Body::generated(256 * kKiB, 7);
  server_.serve("/again.bin", stalling(body));
  const Download download = add_record("/again.bin", "again.bin");
  ASSERT_TRUE(manager.start_download(download, one_segment()).ok());
  ASSERT_TRUE(server_.wait_for_stalls(1));

  ASSERT_TRUE(manager.cancel_active_download(download.id).ok());
  ASSERT_TRUE(manager.start_download(stored(download.id), one_segment()).ok());
  // A deferred start is a state of its own: the id is remembered, yet it does not count as active
  // until the cancelled task has ended.
  EXPECT_TRUE(manager.is_start_deferred(download.id));
  EXPECT_FALSE(manager.is_active(download.id));
  server_.release_stalls();
  ASSERT_TRUE(gate.wait_arrived());  // the cancelled task has ended, its wrapper not yet
  // Still one request while the gate is shut: the deferred start must not reach the server before
  // the old task's wrapper has finished.
  EXPECT_EQ(gets("/again.bin"), 1u);
  gate.open();

  ASSERT_TRUE(events_.wait_for_status(download.id, DownloadStatus::Completed)) << logs_.dump();
  ASSERT_TRUE(wait_thread_end(download.id));
  // The order is the point: both Cancelled announcements of the first run come before the second
  // Downloading, so the two runs did not overlap.
  EXPECT_THAT(
      events_.statuses(download.id),
      ElementsAre(DownloadStatus::Downloading, DownloadStatus::Cancelled, DownloadStatus::Cancelled,
                  DownloadStatus::Downloading, DownloadStatus::Completed));
  EXPECT_EQ(file_sha256_hex(destination() / "again.bin"), body.sha256_hex());
  EXPECT_FALSE(manager.is_active(download.id));
}

// A pause or cancel that arrives after the task stored Completed, while its
// entry is still registered, must not write over the completed file's row.
TEST_F(ManagerTest, ALatePauseOrCancelLeavesACompletedDownloadCompleted) {
  struct Case {
    const char* name;
    // Pause and cancel have the same signature, so a member pointer lets both go through the same
    // steps.
    CoreStatus (DownloadManager::*stop)(const Uuid&);
  };
  const Case cases[] = {{"pause", &DownloadManager::pause_active_download},
                        {"cancel", &DownloadManager::cancel_active_download}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Gate gate;
    std::atomic<int> returns{0};
    DownloadManager& manager = make_manager(hold_first_return(gate, returns));
    const std::string path = fmt::format("/{}.bin", c.name);
    server_.serve(path, {.body = Body::generated(64 * kKiB)});
    const Download download = add_record(path, path.substr(1));
    events_.clear();

    ASSERT_TRUE(manager.start_download(download, one_segment()).ok());
    ASSERT_TRUE(gate.wait_arrived());
    // Confirms the window under test: the task has returned, but the gate keeps its entry in the
    // registry, so the stop below meets a registered download.
    ASSERT_TRUE(manager.is_active(download.id));
    ASSERT_TRUE((manager.*c.stop)(download.id).ok());
    gate.open();
    ASSERT_TRUE(wait_thread_end(download.id));

    EXPECT_EQ(stored(download.id).status, DownloadStatus::Completed);
    EXPECT_THAT(events_.statuses(download.id),
                ElementsAre(DownloadStatus::Downloading, DownloadStatus::Completed));
    // The hook refers to this round's gate and counter, which are destroyed at the end of the loop
    // body, so the manager is shut down before that.
    manager_->shutdown();
  }
}

// Starts handed the statuses of many rows read at once (a batch's) trust
// them only while nothing that stops a download has been registered since:
// a pause, a cancel or a run of the same id that ended after the read is
// respected, and the server never hears of the start; with none, the start
// runs from what was read.
TEST_F(ManagerTest, AStartFromStatusesReadEarlierRespectsWhatStoppedTheRowSince) {
  struct Case {
    const char* name;
    // The status the row must still have after the late start, except that Queued stands for a
    // start that goes ahead and ends in Completed.
    DownloadStatus kept;  // Queued: nothing happened since the read
  };
  const Case cases[] = {{"paused", DownloadStatus::Paused},
                        {"cancelled", DownloadStatus::Cancelled},
                        {"completed", DownloadStatus::Completed},
                        {"untouched", DownloadStatus::Queued}};
  DownloadManager& manager = make_manager();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = fmt::format("/{}.bin", c.name);
    server_.serve(path, {.body = Body::generated(16 * kKiB)});
    const Download download = add_record(path, path.substr(1));
    // The statuses are read before anything happens to the row, so in all four cases they say
    // Queued. In the first three the row has moved on by the time they are used.
    auto known = manager.read_statuses({download.id});
    ASSERT_TRUE(known.ok());
    ASSERT_EQ(known.value()->statuses.at(download.id), DownloadStatus::Queued);

    if (c.kept == DownloadStatus::Paused) {
      ASSERT_TRUE(manager.pause_active_download(download.id).ok());
    } else if (c.kept == DownloadStatus::Cancelled) {
      ASSERT_TRUE(manager.cancel_active_download(download.id).ok());
    } else if (c.kept == DownloadStatus::Completed) {
      ASSERT_TRUE(manager.start_download(download, one_segment()).ok());
      ASSERT_TRUE(events_.wait_for_status(download.id, DownloadStatus::Completed));
      ASSERT_TRUE(wait_thread_end(download.id));
    }
    // The completed case has already fetched the file once, so the check below compares the growth
    // in requests and not the total.
    const std::size_t gets_before = gets(path);

    DownloadStart start = one_segment();
    // This filter alone would let every case through, because the statuses handed over still say
    // Queued. What turns the first three away is the manager's knowledge of what happened since
    // the read.
    start.only_from = {DownloadStatus::Queued};
    start.known_statuses = known.value();
    const auto started = manager.start_chosen_download(download, std::move(start));
    ASSERT_TRUE(started.ok());
    // A start that is turned away is still an ok result. The value inside says whether the
    // download was started.
    EXPECT_EQ(started.value(), c.kept == DownloadStatus::Queued);
    ASSERT_TRUE(wait_thread_end(download.id));
    EXPECT_EQ(stored(download.id).status,
              c.kept == DownloadStatus::Queued ? DownloadStatus::Completed : c.kept);
    EXPECT_EQ(gets(path) - gets_before, c.kept == DownloadStatus::Queued ? 1u : 0u);
  }
}

// A start that took a transfer slot for a download still registered sees
// it running and keeps nothing: that slot goes back when the entry ends,
// also when the entry was past waking (its task had already returned).
TEST_F(ManagerTest, AWakeOfAFinishingDownloadLeavesTheCallersSlotToItsEnd) {
  Gate gate;
  std::atomic<int> returns{0};
  DownloadManager& manager = make_manager(hold_first_return(gate, returns));
  server_.serve("/slot.bin", {.body = Body::generated(16 * kKiB)});
  const Download download = add_record("/slot.bin", "slot.bin");
  ASSERT_TRUE(manager.start_download(download, one_segment()).ok());
  ASSERT_TRUE(gate.wait_arrived());

  // The slot is taken while the entry waits at the gate, as a caller would do that is about to
  // start this id and does not know that it is finishing.
  ASSERT_TRUE(manager.slots().take_announcing(download.id));
  // The wake returns true although the task has already returned, so the caller starts nothing and
  // does not give the slot back itself. The end of the entry has to do that.
  EXPECT_TRUE(manager.wake_download(download.id, std::nullopt));
  gate.open();
  ASSERT_TRUE(wait_thread_end(download.id));

  EXPECT_FALSE(manager.slots().holds(download.id));
  EXPECT_EQ(stored(download.id).status, DownloadStatus::Completed);
}

TEST_F(ManagerTest, ASpeedLimitChangeReachesTheRunningTransfer) {
  const Body body = Body::generated(512 * kKiB, 8);
  server_.serve("/limited.bin", {.body = body});
  DownloadManager& manager = make_manager();
  const Download download = add_record("/limited.bin", "limited.bin");
  DownloadStart start = one_segment();
  // 512 KiB at 2048 bytes a second takes 256 seconds. At the new rate of 200000 it takes under 3,
  // so completion shows that the transfer picked up the change.
  start.speed_limit = 2048;  // minutes for the whole body
  ASSERT_TRUE(manager.start_download(download, start).ok());
  ASSERT_TRUE(events_.wait_for_status(download.id, DownloadStatus::Downloading));

  // The two figures go to different places: 500000 is the download's own limit and is stored,
  // while 200000 is the effective one and is set on the running transfer.
  ASSERT_TRUE(manager.update_active_speed_limit(download.id, 500'000, 200'000).ok());
  EXPECT_EQ(manager.active_rate_limit(download.id), 200'000u);
  EXPECT_TRUE(logs_.contains(fmt::format(
      "Updated speed limit for active download {} to Some(500000) (effective: Some(200000))",
      uuid_text(download.id))));
  EXPECT_EQ(stored(download.id).speed_limit, 500'000u);

  ASSERT_TRUE(events_.wait_for_status(download.id, DownloadStatus::Completed)) << logs_.dump();
  EXPECT_EQ(file_sha256_hex(destination() / "limited.bin"), body.sha256_hex());
}

TEST_F(ManagerTest, ASpeedLimitOfADownloadThatIsNotRunningIsOnlyStored) {
  DownloadManager& manager = make_manager();
  const Download download = add_record("/idle.bin");

  ASSERT_TRUE(manager.update_active_speed_limit(download.id, 0, std::nullopt).ok());
  // The 0 is stored as 0 and is not turned into an absent limit.
  EXPECT_EQ(stored(download.id).speed_limit, 0u);
  EXPECT_FALSE(logs_.contains("Updated speed limit"));

  const Uuid unknown = new_uuid_v4();
  const CoreStatus missing = manager.update_active_speed_limit(unknown, 1, 1);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(core_error_message(missing.error()),
            fmt::format("Download not found: {}", uuid_text(unknown)));
}

// Only the speed_limit column is written: a whole-record save would set back
// the progress and status the running task stored since it was read.
TEST_F(ManagerTest, ASpeedLimitChangeWritesOnlyItsColumn) {
  struct Statements {
    std::mutex mutex;
    std::vector<std::string> texts;
    // SQLite calls back through a plain C function pointer, so this is a static member and gets
    // its object through the context pointer. The statement text holds the ? placeholders and not
    // the bound values, which is why the expected text below has them.
    static int record(unsigned, void* self, void* statement, void*) {
      auto* log = static_cast<Statements*>(self);
      const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
      // The callback runs on whichever thread executes the statement, so access to the list is
      // guarded here and in the test body.
      std::lock_guard lock(log->mutex);
      if (sql != nullptr && std::string(sql) != "SELECT 1") log->texts.emplace_back(sql);
      return 0;
    }
  } statements;
  // The store is closed and opened again so that the hook is in place when its connections are
  // opened.
  store_.reset();
  PersistenceOptions options;
  options.pool.on_open = [&statements](SQLite::Database& db) {
    sqlite3_trace_v2(db.getHandle(), SQLITE_TRACE_STMT, &Statements::record, &statements);
  };
  open_store(std::move(options));
  DownloadManager& manager = make_manager();
  const Download download = add_record("/column.bin");
  {
    // Opening the store and adding the record ran statements of their own. They are dropped here,
    // so that what remains comes from the speed limit change alone.
    std::lock_guard lock(statements.mutex);
    statements.texts.clear();
  }

  ASSERT_TRUE(manager.update_active_speed_limit(download.id, 4096, 4096).ok());

  std::lock_guard lock(statements.mutex);
  // Exactly one statement may run, so reading the row first would fail this check as surely as
  // saving the whole record.
  EXPECT_THAT(statements.texts, ElementsAre("UPDATE downloads SET speed_limit = ? WHERE id = ?"));
}

TEST_F(ManagerTest, AStoredNameThatIsNoPlainComponentIsRefused) {
  DownloadManager& manager = make_manager();
  // The four names cover a path that climbs out of the folder, a path into a subfolder, the parent
  // folder itself and no name at all.
  for (const char* name : {"../escape.bin", "a/b.bin", "..", ""}) {
    SCOPED_TRACE(name);
    Download download = add_record("/x.bin", name);
    const CoreStatus started = manager.start_download(download, one_segment());
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error().kind, CoreErrorKind::InvalidOperation);
    EXPECT_FALSE(manager.is_active(download.id));
  }
  // The refusal comes before any network traffic: after all four starts the server has not
  // received a single request.
  EXPECT_EQ(server_.request_count(), 0u);
}

}  // namespace
}  // namespace velmora::testkit
