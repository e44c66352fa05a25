#include "core/transfer/download_task.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/manager/active_download.hpp"
#include "core/transfer/destination_check.hpp"
#include "core/transfer/download_signals.hpp"
#include "core/transfer/passing_retry.hpp"
#include "core/transfer/segment_plan.hpp"
#include "core/transfer/validator_file.hpp"
#include "tests/core/transfer/download_test_fixture.hpp"
#include "tests/support/test_body.hpp"

namespace velmora::testkit {
namespace {

using ::testing::HasSubstr;

constexpr std::uint64_t kMiB = 1024 * 1024;

const events::DownloadStatusChanged* as_status(const CoreEvent& event) {
  return std::get_if<events::DownloadStatusChanged>(&event);
}
const events::DownloadUpdated* as_updated(const CoreEvent& event) {
  return std::get_if<events::DownloadUpdated>(&event);
}

std::vector<std::string> ranges_of(const std::vector<RecordedRequest>& requests) {
  std::vector<std::string> ranges;
  for (const auto& request : requests) ranges.push_back(request.header("Range").value_or("-"));
  return ranges;
}

std::size_t count_logs(const LogCapture& logs, std::string_view fragment) {
  std::size_t count = 0;
  for (const auto& entry : logs.entries()) count += entry.text.find(fragment) != std::string::npos;
  return count;
}

using DownloadTaskTest = DownloadFixture;

TEST_F(DownloadTaskTest, FourSegmentsArriveByteExactAndLeaveNothingBehind) {
  const Body body = Body::generated(5 * kMiB, 11);
  server_.serve("/file.bin", {.body = body});
  Download download = add_download("/file.bin");

  ASSERT_TRUE(run_download_task(make_task(download, 4)).ok()) << logs_.dump();

  EXPECT_EQ(file_sha256_hex(final_path(download)), body.sha256_hex());
  EXPECT_FALSE(std::filesystem::exists(scratch_dir()));  // the parts went, then the empty dir
  EXPECT_FALSE(std::filesystem::exists(merge_file_path(download)));
  const Download row = stored(download.id);
  EXPECT_EQ(row.status, DownloadStatus::Completed);
  EXPECT_TRUE(row.completed_at.has_value());
  EXPECT_EQ(row.size, 5 * kMiB);
  EXPECT_EQ(row.downloaded, 5 * kMiB);
  ASSERT_EQ(row.segments.size(), 4u);
  for (const Segment& segment : row.segments) EXPECT_TRUE(segment.complete);

  // HEAD, then one ranged GET per segment.
  const auto requests = server_.requests_to("/file.bin");
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0].method, "HEAD");
  EXPECT_THAT(ranges_of(gets("/file.bin")),
              ::testing::UnorderedElementsAre("bytes=0-1310719", "bytes=1310720-2621439",
                                              "bytes=2621440-3932159", "bytes=3932160-5242879"));

  const std::vector<CoreEvent> all = drain_events();
  ASSERT_GE(all.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<events::DownloadProgress>(all[1]));
  std::vector<CoreEvent> steps;
  for (const CoreEvent& event : all) {
    if (as_status(event) || as_updated(event)) steps.push_back(event);
  }
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_EQ(as_status(steps[0])->status, DownloadStatus::Downloading);
  ASSERT_TRUE(as_updated(steps[1]));
  EXPECT_EQ(as_updated(steps[1])->download.segments.size(), 4u);
  EXPECT_EQ(*as_status(steps[2]),
            (events::DownloadStatusChanged{download.id, DownloadStatus::Completed, std::nullopt}));
  ASSERT_TRUE(as_updated(steps[3]));
  EXPECT_EQ(as_updated(steps[3])->download.status, DownloadStatus::Completed);
  EXPECT_EQ(as_updated(steps[3])->download.completed_at, row.completed_at);
}

TEST_F(DownloadTaskTest, CompletionClearsAnEarlierErrorAndCarriesTheCompletionTime) {
  server_.serve("/small.bin", {.body = Body::generated(1000, 2)});
  Download download = add_download("/small.bin");
  download.error = "Network error: an earlier attempt failed";
  ASSERT_TRUE(store_->save_download(download).ok());

  ASSERT_TRUE(run_download_task(make_task(download, 4)).ok()) << logs_.dump();

  const Download row = stored(download.id);
  const auto steps = milestones();
  ASSERT_FALSE(steps.empty());
  const auto* last = as_updated(steps.back());
  ASSERT_TRUE(last);
  EXPECT_EQ(last->download.error, std::nullopt);
  ASSERT_TRUE(row.completed_at.has_value());
  EXPECT_EQ(last->download.completed_at, row.completed_at);
  EXPECT_EQ(row.error, std::nullopt);
}

TEST_F(DownloadTaskTest, FailedSegmentsAreRetriedAfterTheDelay) {
  const Body body = Body::generated(3 * kMiB, 5);
  server_.serve("/file.bin",
                {.body = body, .answers = {{.status = 503, .method = "GET", .times = 2}}});
  Download download = add_download("/file.bin");

  ASSERT_TRUE(run_download_task(make_task(download, 3, /*max_retries=*/3)).ok()) << logs_.dump();

  EXPECT_EQ(file_sha256_hex(final_path(download)), body.sha256_hex());
  EXPECT_EQ(count_logs(logs_, "(attempt 1/3): Server error: 503 - Failed to download segment"), 2u);
  EXPECT_TRUE(logs_.contains("Retrying 2 failed segments after 0 seconds delay..."));
  EXPECT_EQ(gets("/file.bin").size(), 5u);
}

TEST_F(DownloadTaskTest, ASegmentThatAlwaysFailsFailsTheDownloadAfterItsRetries) {
  server_.serve("/file.bin", {.body = Body::generated(2 * kMiB + 7, 5),
                              .answers = {{.status = 503, .method = "GET"}}});
  Download download = add_download("/file.bin");

  const CoreStatus result = run_download_task(make_task(download, 2, /*max_retries=*/2));

  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, CoreErrorKind::ServerError);
  const auto failure = logs_.find("failed after 2 attempts: Server error: 503");
  ASSERT_TRUE(failure) << logs_.dump();
  EXPECT_EQ(failure->level, spdlog::level::err);
  EXPECT_TRUE(logs_.contains("(attempt 2/2)"));
  // The segment named in the error ran 1 + max_retries times.
  const std::string first_range =
      failure->text.find("Segment 0 ") == 0 ? "bytes=0-" : "bytes=1048579-";
  std::size_t runs = 0;
  for (const auto& range : ranges_of(gets("/file.bin"))) runs += range.rfind(first_range, 0) == 0;
  EXPECT_EQ(runs, 3u);

  const Download row = stored(download.id);
  EXPECT_EQ(row.status, DownloadStatus::Failed);
  EXPECT_EQ(row.error, core_error_message(result.error()));
  const auto steps = milestones();
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(*as_status(steps.back()),
            (events::DownloadStatusChanged{download.id, DownloadStatus::Failed, row.error}));
  EXPECT_FALSE(std::filesystem::exists(final_path(download)));
}

TEST_F(DownloadTaskTest, ARefusalAsksForALoginAndFailsTheDownload) {
  struct Case {
    const char* name;
    bool head_refused;  // else only the segment requests are
    std::uint64_t size;
    std::uint32_t segments;
    std::size_t gets;  // GETs before the download fails (at least, for several segments)
  };
  const std::vector<Case> cases = {
      {"the size probe's HEAD", true, 1000, 1, 0},
      {"one segment: at once", false, 1000, 1, 1},
      {"several segments: after the retries", false, 2 * kMiB, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Resource resource{.body = Body::generated(c.size)};
    if (c.head_refused) {
      resource.basic_auth = BasicAuth{"ann", "secret"};
    } else {
      resource.answers = {{.status = 401, .method = "GET"}};
    }
    server_.serve("/locked.bin", std::move(resource));
    server_.clear_requests();
    drain_events();
    Download download = add_download("/locked.bin");

    const CoreStatus result = run_download_task(make_task(download, c.segments, 1));

    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, CoreErrorKind::AuthenticationRequired);
    if (c.segments == 1) {
      EXPECT_EQ(gets("/locked.bin").size(), c.gets);
    } else {
      EXPECT_GE(gets("/locked.bin").size(), c.gets);
    }
    const auto steps = milestones();
    ASSERT_GE(steps.size(), 2u);
    const auto* login = std::get_if<events::CredentialRequired>(&steps[steps.size() - 2]);
    ASSERT_TRUE(login);
    EXPECT_EQ(*login, (events::CredentialRequired{download.id, "127.0.0.1",
                                                  server_.url("/locked.bin"), 401}));
    EXPECT_EQ(*as_status(steps.back()),
              (events::DownloadStatusChanged{download.id, DownloadStatus::Failed,
                                             "Authentication required for 127.0.0.1 (HTTP 401)"}));
    EXPECT_EQ(stored(download.id).status, DownloadStatus::Failed);
    EXPECT_TRUE(logs_.contains("Download requires authentication for domain: 127.0.0.1"));
  }
}

TEST_F(DownloadTaskTest, CredentialsGoWithTheHeadAndTheSegmentsButNotThePartialGet) {
  server_.serve("/private.bin", {.body = Body::generated(3000, 4),
                                 .framing = Framing::chunked,
                                 .basic_auth = BasicAuth{"ann", "secret"}});
  Download download = add_download("/private.bin");
  DownloadTask task = make_task(download, 1);
  task.credentials = BasicCredentials{"ann", "secret"};

  // The one-byte GET goes without the login and is refused: no size, so
  // one open-ended segment, which the login opens.
  ASSERT_TRUE(run_download_task(std::move(task)).ok()) << logs_.dump();

  const auto requests = server_.requests_to("/private.bin");
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_TRUE(requests[0].header("Authorization").has_value());
  EXPECT_FALSE(requests[1].header("Authorization").has_value());
  EXPECT_EQ(requests[1].header("Range"), "bytes=0-0");
  EXPECT_TRUE(requests[2].header("Authorization").has_value());
  EXPECT_EQ(read_file(final_path(download)), Body::generated(3000, 4).bytes());
  EXPECT_EQ(stored(download.id).size, 3000u);
}

// Pauses or cancels a 4-segment download while every segment is mid-body.
class StoppedDownloadTest : public DownloadFixture {
 protected:
  const Body body_ = Body::generated(5 * kMiB, 21);

  void serve_stalling() {
    server_.serve("/file.bin",
                  {.body = body_, .stall = Stall{.after_bytes = 300 * 1024, .attempts = 4}});
  }

  // Starts the download, waits until all four answers stall, stops it the
  // way `stop` does (seen while the answers stall) and lets the server go
  // on.
  CoreStatus run_and_stop(const Download& download, void (DownloadSignals::*stop)() const) {
    DownloadTask task = make_task(download, 4);
    const DownloadSignals signals = task.signals();
    auto running = start(std::move(task));
    EXPECT_TRUE(server_.wait_for_stalls(4));
    (signals.*stop)();
    const CoreStatus stopped = running.get();
    server_.release_stalls();
    return stopped;
  }
};

TEST_F(StoppedDownloadTest, APausedDownloadResumesWithTheMissingRangesOnly) {
  serve_stalling();
  Download download = add_download("/file.bin");

  ASSERT_TRUE(run_and_stop(download, &DownloadSignals::request_pause).ok()) << logs_.dump();

  EXPECT_TRUE(logs_.contains("Download paused: file.bin"));
  // The pause operation writes Paused; the task itself writes nothing more.
  for (const CoreEvent& event : milestones()) {
    if (const auto* status = as_status(event)) {
      EXPECT_EQ(status->status, DownloadStatus::Downloading);
    }
  }
  const Download paused = stored(download.id);
  ASSERT_EQ(paused.segments.size(), 4u);
  std::vector<std::string> expected;
  for (const Segment& segment : paused.segments) {
    const auto on_disk = file_length(part(download, segment.index));
    ASSERT_TRUE(on_disk);
    EXPECT_LE(*on_disk, 300u * 1024);
    EXPECT_EQ(segment.downloaded, *on_disk);  // the row was written at the pause
    EXPECT_FALSE(segment.complete);
    expected.push_back(fmt::format("bytes={}-{}", segment.start + *on_disk, segment.end));
  }
  server_.clear_requests();

  ASSERT_TRUE(run_download_task(make_task(paused, 4)).ok()) << logs_.dump();

  EXPECT_EQ(file_sha256_hex(final_path(download)), body_.sha256_hex());
  EXPECT_EQ(server_.requests_to("/file.bin").size(), 4u);  // no probe this time
  EXPECT_THAT(ranges_of(gets("/file.bin")), ::testing::UnorderedElementsAreArray(expected));
  EXPECT_EQ(stored(download.id).status, DownloadStatus::Completed);
}

// The validator of the bytes on disk lives beside the part files: kept from
// the first answer, sent with every continuation, gone with the parts.
TEST_F(StoppedDownloadTest, TheKeptValidatorTravelsWithThePartFiles) {
  constexpr const char* kMonday = "Mon, 14 Dec 2026 06:00:00 GMT";
  struct Case {
    const char* name;
    HeaderList headers;
    std::optional<std::string> if_range;  // on every continuation; none: no file kept
  };
  const std::vector<Case> cases = {
      {"a strong ETag", {{"ETag", "\"v1\""}, {"Last-Modified", kMonday}}, "\"v1\""},
      {"a weak ETag falls back to Last-Modified",
       {{"ETag", "W/\"v1\""}, {"Last-Modified", kMonday}},
       kMonday},
      {"no validator", {}, std::nullopt},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string path = "/kept-" + std::to_string(i) + ".bin";
    server_.serve(path, {.body = body_,
                         .headers = c.headers,
                         .stall = Stall{.after_bytes = 300 * 1024, .attempts = 4}});
    Download download = add_download(path);
    const auto kept_file = validator_file_path(scratch_dir(), download.id);
    // Left by an earlier plan whose parts are gone: it names no bytes.
    write_file(kept_file, "etag\n\"stale\"\n");

    DownloadTask task = make_task(download, 4);
    const DownloadSignals signals = task.signals();
    const auto received = task.downloaded;
    auto running = start(std::move(task));
    // Every part holds bytes: the server has sent them and the task has
    // written them.
    ASSERT_TRUE(server_.wait_for_stalls(4 * (i + 1)));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (received->load() < 4 * 300 * 1024 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(received->load(), 4u * 300 * 1024);
    signals.request_pause();
    ASSERT_TRUE(running.get().ok()) << logs_.dump();
    server_.release_stalls();

    auto kept = read_validator_file(kept_file);
    ASSERT_TRUE(kept.ok()) << core_error_message(kept.error());
    EXPECT_EQ(kept.value() ? std::optional<std::string>(kept.value()->value) : std::nullopt,
              c.if_range);
    server_.clear_requests();

    ASSERT_TRUE(run_download_task(make_task(stored(download.id), 4)).ok()) << logs_.dump();

    EXPECT_EQ(file_sha256_hex(final_path(download)), body_.sha256_hex());
    const auto resumed = gets(path);
    ASSERT_EQ(resumed.size(), 4u);
    for (const auto& request : resumed) EXPECT_EQ(request.header("If-Range"), c.if_range);
    EXPECT_FALSE(std::filesystem::exists(kept_file));
    EXPECT_FALSE(std::filesystem::exists(scratch_dir())) << "left behind in the scratch folder";
  }
}

TEST_F(StoppedDownloadTest, ACancelledDownloadIsStoredAsCancelled) {
  serve_stalling();
  Download download = add_download("/file.bin");

  ASSERT_TRUE(run_and_stop(download, &DownloadSignals::request_cancel).ok()) << logs_.dump();

  EXPECT_TRUE(logs_.contains("Download cancelled: file.bin"));
  EXPECT_EQ(stored(download.id).status, DownloadStatus::Cancelled);
  const auto steps = milestones();
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(*as_status(steps.back()),
            (events::DownloadStatusChanged{download.id, DownloadStatus::Cancelled, std::nullopt}));
  EXPECT_FALSE(std::filesystem::exists(final_path(download)));
}

TEST_F(StoppedDownloadTest, AShutdownStopsTheThreadLikeAPauseThatWritesNothing) {
  serve_stalling();
  Download download = add_download("/file.bin");
  std::atomic<bool> unregistered{false};
  ActiveDownload active =
      spawn_download_task(make_task(download, 4), [&unregistered] { unregistered = true; });
  ASSERT_TRUE(server_.wait_for_stalls(4));

  active.task.request_stop();
  server_.release_stalls();
  active.task.join();

  EXPECT_TRUE(unregistered);
  EXPECT_TRUE(logs_.contains("Download paused: file.bin"));
  const Download row = stored(download.id);
  EXPECT_EQ(row.status, DownloadStatus::Downloading);  // start-up repair's business
  for (const Segment& segment : row.segments) {
    EXPECT_EQ(file_length(part(download, segment.index)), segment.downloaded);
  }
}

// Answers paced in writes of 16 KiB, held after some of them: a stop lands
// between two writes, and the next write (or the rest of a chunk the speed
// limit holds back) arrives with it.
class StopBetweenWritesTest : public DownloadFixture {
 protected:
  static constexpr std::uint64_t kWrite = 16 * 1024;

  void serve_paced(const std::string& path, const Body& body, std::uint64_t stall_after) {
    // A write every 1/16 s.
    server_.serve(path, {.body = body,
                         .bytes_per_second = 16 * kWrite,
                         .stall = Stall{.after_bytes = stall_after}});
  }

  // Runs the stored download until each of its answers holds and stops it
  // with `stop`. The answers go on at once when the stop is to meet their
  // next write, else once the task has ended.
  void run_and_stop(const Uuid& id, std::uint32_t segments, std::optional<std::uint64_t> limit,
                    void (DownloadSignals::*stop)() const, bool meets_next_write = true) {
    DownloadTask task = make_task(stored(id), segments);
    if (limit) task.rate_limiter = new_rate_limiter(*limit);
    const DownloadSignals signals = task.signals();
    const std::size_t stalls = server_.stalls_begun() + segments;
    auto running = start(std::move(task));
    ASSERT_TRUE(server_.wait_for_stalls(stalls)) << logs_.dump();
    (signals.*stop)();
    if (meets_next_write) server_.release_stalls();
    ASSERT_TRUE(running.get().ok()) << logs_.dump();
    server_.release_stalls();
  }

  std::uint64_t kept(const Uuid& id) {
    std::uint64_t total = 0;
    for (const Segment& segment : stored(id).segments) {
      const auto on_disk = file_length(part_file_path(scratch_dir(), id, segment.index));
      EXPECT_EQ(on_disk, segment.downloaded) << "segment " << segment.index;
      total += on_disk.value_or(0);
    }
    return total;
  }
};

// Paused twice and resumed to its end, a download has the server send each
// byte once: the parts keep what arrived before each pause, their rows say
// so, and each resume asks from the end of its part.
TEST_F(StopBetweenWritesTest, PausesKeepWhatArrivedSoTheFileIsServedOnce) {
  struct Case {
    const char* name;
    std::uint32_t segments;
    std::uint64_t size;
    std::optional<std::uint64_t> limit;
    // Body bytes of each answer before it holds.
    std::uint64_t stall_after;
  };
  const std::vector<Case> cases = {
      {"one segment", 1, 256 * 1024, std::nullopt, 2 * kWrite},
      {"four segments", 4, kMiB + 256 * 1024, std::nullopt, 2 * kWrite},
      // The first write passes at once, the second only piece by piece as
      // the limit allows: the pause comes among its pieces (and the answer
      // holds until the task has ended: a write sent meanwhile would be on
      // its way when the connection closes).
      {"one segment under a limit of a write and a half a second", 1, 256 * 1024, 3 * kWrite / 2,
       2 * kWrite},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string path = fmt::format("/paced-{}.bin", i);
    const Body body = Body::generated(c.size, 40 + i);
    serve_paced(path, body, c.stall_after);
    const Uuid id = add_download(path).id;
    const std::uint64_t served_before = server_.body_bytes_sent();

    for (int pause = 0; pause < 2; ++pause) {
      run_and_stop(id, c.segments, c.limit, &DownloadSignals::request_pause, !c.limit);
      EXPECT_EQ(kept(id), server_.body_bytes_sent() - served_before)
          << "pause " << pause << ": bytes the server sent were dropped";
    }
    server_.modify(path, [](Resource& resource) {
      resource.stall.reset();
      resource.bytes_per_second = 0;
    });
    ASSERT_TRUE(run_download_task(make_task(stored(id), c.segments)).ok()) << logs_.dump();

    EXPECT_EQ(file_sha256_hex(final_path(stored(id))), body.sha256_hex());
    EXPECT_EQ(server_.body_bytes_sent() - served_before, c.size);
  }
}

// A cancel keeps nothing that arrives with it.
TEST_F(StopBetweenWritesTest, ACancelDropsTheWriteThatArrivesWithIt) {
  const Body body = Body::generated(kMiB + 256 * 1024, 44);
  serve_paced("/paced.bin", body, 2 * kWrite);
  const Uuid id = add_download("/paced.bin").id;

  run_and_stop(id, 4, std::nullopt, &DownloadSignals::request_cancel);

  EXPECT_EQ(kept(id), 4 * 2 * kWrite);
}

// The task ends at once, so the paused download gives its transfer slot
// back without holding it through the delay.
TEST_F(DownloadTaskTest, APauseDuringTheRetryDelayEndsTheTaskAtOnce) {
  auto clock = std::make_shared<ManualClock>();
  clock_ = clock;
  server_.serve("/file.bin", {.body = Body::generated(2 * kMiB, 3),
                              .answers = {{.status = 500, .method = "GET", .times = 1}}});
  Download download = add_download("/file.bin");
  DownloadTask task = make_task(download, 2, /*max_retries=*/3, /*retry_delay_seconds=*/30);
  const DownloadSignals signals = task.signals();
  auto running = start(std::move(task));

  ASSERT_TRUE(logs_.wait_for("Retrying 1 failed segments after 30 seconds delay..."));
  ASSERT_TRUE(clock->wait_for_sleepers(2));  // the reporter and the delay
  signals.request_pause();
  // The clock stands still: only the pause can end the delay.
  const bool ended = running.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!ended) clock->advance(std::chrono::seconds(30));
  EXPECT_TRUE(ended) << "the task waited out the delay";

  ASSERT_TRUE(running.get().ok()) << logs_.dump();
  EXPECT_TRUE(logs_.contains("Download paused: file.bin"));
  EXPECT_EQ(gets("/file.bin").size(), 2u);  // no second pass
  EXPECT_EQ(stored(download.id).status, DownloadStatus::Downloading);
}

TEST_F(DownloadTaskTest, FailuresOutsideTheSegmentPhaseAreStoredAsFailed) {
  struct Case {
    const char* name;
    std::string filename;
    bool server_down;
    bool destination_is_a_file;
    CoreErrorKind kind;
  };
  const std::vector<Case> cases = {
      {"probe gets no answer", "a.bin", true, false, CoreErrorKind::NetworkError},
      {"file name leaves the folder", "../escape.bin", false, false,
       CoreErrorKind::InvalidOperation},
      {"the folder cannot be created", "b.bin", false, true, CoreErrorKind::IoError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer local;
    local.serve("/f", {.body = Body::generated(500)});
    Download download = new_download(local.url("/f"), destination(), nil_uuid());
    download.filename = c.filename;
    if (c.destination_is_a_file) download.destination = root_ / "plain-file" / "sub";
    write_file(root_ / "plain-file", "x");
    ASSERT_TRUE(store_->save_download(download).ok());
    if (c.server_down) local.stop();
    drain_events();

    const CoreStatus result = run_download_task(make_task(download, 1));

    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, c.kind);
    const Download row = stored(download.id);
    EXPECT_EQ(row.status, DownloadStatus::Failed);
    EXPECT_EQ(row.error, core_error_message(result.error()));
    const auto steps = milestones();
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(*as_status(steps.back()),
              (events::DownloadStatusChanged{download.id, DownloadStatus::Failed, row.error}));
    EXPECT_FALSE(std::filesystem::exists(root_ / "escape.bin"));
    if (c.destination_is_a_file) {
      // Found before anything was fetched.
      EXPECT_EQ(local.request_count(), 0u);
      EXPECT_FALSE(file_length(part(download, 0)));
    }
  }
}

// Mounts a read-only tmpfs for the test's duration. Tests run as root, to
// whom mode bits forbid nothing: only a read-only file system refuses.
class ReadOnlyMount {
 public:
  explicit ReadOnlyMount(std::filesystem::path at) : at_(std::move(at)) {
    std::filesystem::create_directories(at_);
    if (::mount("tmpfs", at_.c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0) {
      mounted_ = true;
    } else {
      refusal_ = std::strerror(errno);
    }
  }
  ~ReadOnlyMount() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  ReadOnlyMount(const ReadOnlyMount&) = delete;
  ReadOnlyMount& operator=(const ReadOnlyMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& refusal() const { return refusal_; }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
  std::string refusal_;
};

TEST_F(DownloadTaskTest, AnUnwritableFolderFailsTheStartBeforeAnyRequest) {
  ReadOnlyMount read_only(root_ / "read-only");
  if (!read_only.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << read_only.refusal();
  write_file(root_ / "plain-file", "x");
  struct Case {
    const char* name;
    std::filesystem::path folder;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"a read-only file system", root_ / "read-only", "Read-only file system (os error 30)"},
      {"a folder below it", root_ / "read-only" / "sub", "Read-only file system (os error 30)"},
      {"a path through a regular file", root_ / "plain-file" / "sub",
       (root_ / "plain-file").string() + " is a file, not a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer local;
    local.serve("/f", {.body = Body::generated(500)});
    Download download = new_download(local.url("/f"), c.folder, nil_uuid());
    download.filename = "f.bin";
    ASSERT_TRUE(store_->save_download(download).ok());

    const CoreStatus result = run_download_task(make_task(download, 1));

    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, CoreErrorKind::IoError);
    EXPECT_EQ(core_error_message(result.error()),
              "IO error: Cannot write to the folder " + c.folder.string() + ": " + c.reason);
    EXPECT_EQ(local.request_count(), 0u);
    EXPECT_EQ(stored(download.id).status, DownloadStatus::Failed);
  }
}

TEST_F(DownloadTaskTest, TheFolderCheckCreatesTheFolderAndLeavesNothingInIt) {
  const std::filesystem::path folder = root_ / "new" / "deeper";
  ASSERT_TRUE(prepare_destination_folder(folder).ok());
  ASSERT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(DownloadTaskTest, AFileThatChangedOnTheServerFailsTheResumeAtOnce) {
  const Body before = Body::generated(3 * kMiB, 8);
  server_.serve("/file.bin",
                {.body = before, .stall = Stall{.after_bytes = 100 * 1024, .attempts = 2}});
  Download download = add_download("/file.bin");
  DownloadTask first = make_task(download, 2, /*max_retries=*/3);
  const DownloadSignals signals = first.signals();
  auto running = start(std::move(first));
  ASSERT_TRUE(server_.wait_for_stalls(2));
  signals.request_pause();
  ASSERT_TRUE(running.get().ok());
  server_.release_stalls();
  const Download paused = stored(download.id);
  ASSERT_FALSE(paused.segments.empty());

  // The file grows on the server before the download resumes.
  server_.serve("/file.bin", {.body = Body::generated(4 * kMiB, 8)});
  server_.clear_requests();
  const CoreStatus result = run_download_task(make_task(paused, 2, /*max_retries=*/3));

  ASSERT_FALSE(result.ok());
  const std::string message = core_error_message(result.error());
  EXPECT_THAT(message, HasSubstr("4194304"));
  EXPECT_THAT(message, HasSubstr("3145728"));
  EXPECT_THAT(message, HasSubstr("starts the file again"));
  EXPECT_LE(gets("/file.bin").size(), 2u);  // no retry
  EXPECT_FALSE(std::filesystem::exists(final_path(download)));
  // The old version's parts can never be completed: they are gone and the
  // record has no plan left, so that the retry starts the new file afresh.
  const Download failed = stored(download.id);
  EXPECT_EQ(failed.status, DownloadStatus::Failed);
  EXPECT_TRUE(failed.segments.empty());
  EXPECT_EQ(failed.downloaded, 0u);
  for (std::size_t i = 0; i < paused.segments.size(); ++i) {
    EXPECT_FALSE(std::filesystem::exists(part(download, paused.segments[i].index)));
  }

  ASSERT_TRUE(run_download_task(make_task(failed, 2, /*max_retries=*/3)).ok()) << logs_.dump();
  EXPECT_EQ(file_sha256_hex(final_path(download)), Body::generated(4 * kMiB, 8).sha256_hex());
}

// A full disk is not waited out: the download fails at once instead of
// after its retries. And when the store refuses the Failed row too (the
// data directory is on that disk), the end is still announced and logged;
// the next start-up repairs the row.
TEST_F(DownloadTaskTest, AFullDiskFailsAtOnceAndItsEndIsAnnouncedWhenTheStoreRefusesIt) {
  const Body body = Body::generated(4 * kMiB, 9);
  server_.serve("/file.bin", {.body = body});
  Download download = add_download("/file.bin");
  download.size = body.size();
  download.segments = plan_segments(body.size(), 4);
  ASSERT_TRUE(store_->save_download(download).ok());
  std::filesystem::create_directories(scratch_dir());
  for (const Segment& segment : download.segments) {
    std::filesystem::create_symlink("/dev/full", part(download, segment.index));
  }
  {
    auto connection = store_->acquire();
    ASSERT_TRUE(connection.ok());
    connection->db().exec(
        "CREATE TRIGGER refuse_failed BEFORE UPDATE OF status ON downloads "
        "WHEN NEW.status = 'failed' BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
  }
  drain_events();

  const CoreStatus result =
      run_download_task(make_task(download, 4, /*max_retries=*/5, /*retry_delay_seconds=*/0));

  ASSERT_FALSE(result.ok());
  EXPECT_EQ(core_error_message(result.error()), "IO error: No space left on device");
  EXPECT_LE(gets("/file.bin").size(), 4u) << "a full disk was retried";
  EXPECT_FALSE(logs_.contains("Will retry"));
  const auto steps = milestones();
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(*as_status(steps.back()),
            (events::DownloadStatusChanged{download.id, DownloadStatus::Failed,
                                           "IO error: No space left on device"}));
  const auto refused = logs_.find("Failed to store the status failed of file.bin");
  ASSERT_TRUE(refused) << logs_.dump();
  EXPECT_EQ(refused->level, spdlog::level::err);
  EXPECT_THAT(refused->text, HasSubstr("database or disk is full"));
  EXPECT_EQ(stored(download.id).status, DownloadStatus::Downloading);
}

// Answers that say "not now" (a busy server, a reset connection) are
// waited out where a download has no passes of its own: the size probe's
// ranged GET and a download of one segment. The clock is a manual one; the
// test moves it to each retry wait the task takes, and records the wait.
class PassingAnswerTest : public DownloadFixture {
 protected:
  static constexpr std::uint32_t kDelay = 7;  // the download's retry_delay_seconds

  void SetUp() override {
    DownloadFixture::SetUp();
    clock_ = clock_in_hand_;
  }

  struct Run {
    CoreStatus status;
    std::vector<std::chrono::seconds> waits;
  };

  Run run_through_waits(DownloadTask task) {
    // The progress reporter sleeps its period on the same clock; nothing
    // waits for it, so it is left asleep.
    constexpr auto kReporterPeriod = std::chrono::milliseconds(500);
    auto running = start(std::move(task));
    std::vector<std::chrono::seconds> waits;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (running.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < deadline) {
      const auto now = clock_in_hand_->now();
      for (const auto sleeper : clock_in_hand_->deadlines()) {
        if (sleeper - now == kReporterPeriod) continue;
        waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(sleeper - now));
        clock_in_hand_->advance(sleeper - now);
        break;
      }
    }
    return {running.get(), std::move(waits)};
  }

  std::shared_ptr<ManualClock> clock_in_hand_ = std::make_shared<ManualClock>();
};

TEST_F(PassingAnswerTest, BusyServersAreWaitedOutWithTheDownloadsRetries) {
  using std::chrono::seconds;
  const std::vector<seconds> five_delays(5, seconds(kDelay));
  struct Case {
    const char* name;
    Resource resource;
    bool completes;
    std::vector<seconds> waits;
    std::size_t gets;
  };
  const Body body = Body::generated(3000, 6);
  // Without a length in the HEAD answer the ranged GET of the size probe
  // runs; with one, the segment's GET is the first.
  const Resource sized{.body = body};
  const Resource unsized{.body = body, .framing = Framing::chunked};
  auto with = [](Resource resource, std::vector<StatusAnswer> answers) {
    resource.answers = std::move(answers);
    return resource;
  };
  const std::vector<Case> cases = {
      {"503 to the first 6 requests: the size probe waits them out",
       with(sized, {{.status = 503, .times = 6}}), true, five_delays, 7},
      {"503 to the first 5 segment requests",
       with(sized, {{.status = 503, .method = "GET", .times = 5}}), true, five_delays, 6},
      {"503 to every segment request: 1 + max_retries runs",
       with(sized, {{.status = 503, .method = "GET"}}), false, five_delays, 6},
      {"503 to every request: the probe and the segment each have their budget",
       with(unsized, {{.status = 503}}), false, std::vector<seconds>(10, seconds(kDelay)), 12},
      {"429, 502, 504 and 408 pass too",
       with(sized, {{.status = 429, .method = "GET", .times = 1},
                    {.status = 502, .method = "GET", .times = 2},
                    {.status = 504, .method = "GET", .times = 3},
                    {.status = 408, .method = "GET", .times = 4}}),
       true, std::vector<seconds>(4, seconds(kDelay)), 5},
      {"Retry-After 2 is honoured in the segment",
       with(sized,
            {{.status = 503, .method = "GET", .times = 1, .headers = {{"Retry-After", "2"}}}}),
       true,
       {seconds(2)},
       2},
      {"Retry-After 2 is honoured in the size probe",
       with(unsized,
            {{.status = 503, .method = "GET", .times = 1, .headers = {{"Retry-After", "2"}}}}),
       true,
       {seconds(2)},
       3},
      {"Retry-After beyond a minute gives way to the delay",
       with(sized,
            {{.status = 503, .method = "GET", .times = 1, .headers = {{"Retry-After", "61"}}}}),
       true,
       {seconds(kDelay)},
       2},
      {"404 is final at once", with(sized, {{.status = 404, .body = "not found!"}}), false, {}, 2},
      {"405 to the probe's GET is final too",
       with(unsized, {{.status = 405, .method = "GET", .times = 1}}),
       true,
       {},
       2},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string path = "/busy-" + std::to_string(i) + ".bin";
    server_.serve(path, c.resource);
    Download download = add_download(path, "busy-" + std::to_string(i) + ".bin");

    const Run run = run_through_waits(make_task(download, 1, /*max_retries=*/5, kDelay));

    EXPECT_EQ(run.status.ok(), c.completes)
        << (run.status.ok() ? "" : core_error_message(run.status.error())) << logs_.dump();
    EXPECT_EQ(run.waits, c.waits);
    EXPECT_EQ(gets(path).size(), c.gets);
    const Download row = stored(download.id);
    if (c.completes) {
      EXPECT_EQ(file_sha256_hex(final_path(download)), body.sha256_hex());
      EXPECT_EQ(row.size, body.size());
    } else {
      EXPECT_EQ(row.status, DownloadStatus::Failed);
      EXPECT_THAT(row.error.value_or(""), HasSubstr("Server error: "));
    }
  }
}

// An error answer's length is its error page's, never the file's.
TEST_F(PassingAnswerTest, AnErrorAnswerLeavesTheSizeUnknown) {
  server_.serve("/missing.bin", {.answers = {{.status = 404, .body = "not found!"}}});
  Download download = add_download("/missing.bin");

  const Run run = run_through_waits(make_task(download, 4, /*max_retries=*/5, kDelay));

  ASSERT_FALSE(run.status.ok());
  EXPECT_EQ(core_error_message(run.status.error()),
            "Server error: 404 - Failed to download segment 0");
  EXPECT_TRUE(run.waits.empty());
  const auto requests = server_.requests_to("/missing.bin");
  ASSERT_EQ(requests.size(), 3u);  // HEAD, the probe's GET, the segment's GET
  EXPECT_EQ(requests[0].method, "HEAD");
  EXPECT_EQ(requests[1].header("Range"), "bytes=0-0");
  const Download row = stored(download.id);
  EXPECT_EQ(row.size, std::nullopt);
  ASSERT_EQ(row.segments.size(), 1u);
  EXPECT_EQ(row.segments[0].end, unknown_segment_end);
}

// A reset connection is waited out too; the one segment goes on from its
// part when the server serves ranges, and from byte 0 when it does not.
TEST_F(PassingAnswerTest, AResetMidBodyIsRetriedFromWhereTheServerAllows) {
  const Body body = Body::generated(600'000, 12);
  struct Case {
    const char* name;
    Resource resource;
    // The retry asks for the rest only; a server without ranges answers
    // it whole, and the file starts again from byte 0.
    bool continues;
  };
  const Drop reset{.after_bytes = 200'000, .attempts = 1, .reset = true};
  const std::vector<Case> cases = {
      {"ranges", {.body = body, .drop = reset}, true},
      {"no ranges",
       {.body = body,
        .ranges = RangeSupport::ignored,
        .accept_ranges = std::nullopt,
        .drop = reset},
       false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string path = "/reset-" + std::to_string(i) + ".bin";
    server_.serve(path, c.resource);
    Download download = add_download(path, "reset-" + std::to_string(i) + ".bin");

    const Run run = run_through_waits(make_task(download, 4, /*max_retries=*/1, kDelay));

    ASSERT_TRUE(run.status.ok()) << core_error_message(run.status.error()) << logs_.dump();
    EXPECT_EQ(file_sha256_hex(final_path(download)), body.sha256_hex());
    EXPECT_EQ(run.waits, std::vector<std::chrono::seconds>{std::chrono::seconds(kDelay)});
    const auto requests = gets(path);
    ASSERT_EQ(requests.size(), 2u);
    const std::string retried = requests[1].header("Range").value_or("-");
    EXPECT_NE(retried.rfind("bytes=0-", 0), 0u) << retried;
    if (!c.continues) {
      EXPECT_TRUE(logs_.contains("goes on as one segment from byte 0")) << logs_.dump();
    }
  }
}

TEST_F(PassingAnswerTest, APauseEndsTheWaitAtOnce) {
  server_.serve("/busy.bin",
                {.body = Body::generated(3000, 6), .answers = {{.status = 503, .method = "GET"}}});
  Download download = add_download("/busy.bin");
  DownloadTask task = make_task(download, 1, /*max_retries=*/5, /*retry_delay_seconds=*/600);
  const DownloadSignals signals = task.signals();
  auto running = start(std::move(task));
  ASSERT_TRUE(logs_.wait_for("Will retry in 600 seconds"));
  ASSERT_TRUE(clock_in_hand_->wait_for_sleepers(2));  // the reporter and the wait

  signals.request_pause();

  ASSERT_TRUE(running.get().ok());
  EXPECT_TRUE(logs_.contains("Download paused: file.bin"));
  EXPECT_EQ(gets("/busy.bin").size(), 1u);
}

TEST(PassingRetryWait, TakesRetryAfterUpToAMinuteElseTheDelay) {
  using std::chrono::seconds;
  EXPECT_EQ(passing_retry_wait(seconds(2), 30), seconds(2));
  EXPECT_EQ(passing_retry_wait(seconds(0), 30), seconds(0));
  EXPECT_EQ(passing_retry_wait(seconds(60), 30), seconds(60));
  EXPECT_EQ(passing_retry_wait(seconds(61), 30), seconds(30));
  EXPECT_EQ(passing_retry_wait(std::nullopt, 30), seconds(30));
}

TEST_F(DownloadTaskTest, BothFlagsAtTheStartCancelWithoutTouchingAnything) {
  Download download = add_download("/never.bin");
  DownloadTask task = make_task(download, 4);
  task.paused->store(true);
  task.cancelled->store(true);

  ASSERT_TRUE(run_download_task(std::move(task)).ok());

  EXPECT_EQ(stored(download.id).status, DownloadStatus::Cancelled);
  EXPECT_EQ(server_.request_count(), 0u);
  EXPECT_FALSE(std::filesystem::exists(scratch_dir()));
}

// A pause writes Paused itself; a task that then finds its pause flag only
// puts Paused back over a Downloading. A resume since the pause that waits
// for a transfer slot has stored Queued: Paused over it would have the
// slot's start drop that resume.
TEST_F(DownloadTaskTest, APausedTaskLeavesARowThatMovedOnSinceThePause) {
  struct Case {
    const char* name;
    DownloadStatus stored;
    DownloadStatus left;
  };
  const Case cases[] = {
      {"resumed since, waiting for a slot", DownloadStatus::Queued, DownloadStatus::Queued},
      {"paused, as the pause wrote it", DownloadStatus::Paused, DownloadStatus::Paused},
      {"its own start's Downloading", DownloadStatus::Downloading, DownloadStatus::Paused},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Download download = add_download("/never-" + std::to_string(++n) + ".bin");
    ASSERT_TRUE(store_->update_status(download.id, c.stored, std::nullopt).ok());
    DownloadTask task = make_task(download, 4);
    task.paused->store(true);

    ASSERT_TRUE(run_download_task(std::move(task)).ok());

    EXPECT_EQ(stored(download.id).status, c.left);
  }
  EXPECT_EQ(server_.request_count(), 0u);
}

}  // namespace
}  // namespace velmora::testkit
