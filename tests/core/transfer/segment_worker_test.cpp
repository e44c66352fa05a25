/*
 * Runs one segment worker at a time against a local server and compares what it reports with what
 * it left behind: the part file, the shared byte counter, the stored row and the requests the
 * server saw. The fixture builds a worker with neutral settings, and a test replaces single
 * fields, such as the clock or the validator, before moving the worker into run_segment_worker.
 * Where something must happen in the middle of a body, the run goes to another thread and the test
 * acts while it is under way. Most tests are tables of server behaviours, each with the exact
 * bytes the part file must hold afterwards.
 */
#include "core/transfer/segment_worker.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/transfer/rate_limiter.hpp"
#include "core/transfer/validator_file.hpp"
#include "tests/core/transfer/download_test_fixture.hpp"
#include "tests/support/test_body.hpp"

namespace velmora::testkit {
namespace {

using ::testing::HasSubstr;

class SegmentWorkerTest : public DownloadFixture {
 protected:
  const Body body_ = Body::generated(3000, 9);
  // Every worker built by worker_for adds to this one counter, and it lives as long as the test,
  // not the table case. A test that checks it over several cases must set it at the start of each.
  std::shared_ptr<std::atomic<std::uint64_t>> counter_ =
      std::make_shared<std::atomic<std::uint64_t>>(0);

  // Builds a worker whose only obstacles are those the test sets up: the rate is unlimited, both
  // flags start false and no validator is kept. A caller may pass its own client, for example one
  // with a short time-out.
  SegmentWorker worker_for(const Download& download, Segment segment,
                           std::optional<HttpClient> client = std::nullopt) {
    std::filesystem::create_directories(scratch_dir());
    SegmentWorker worker = new_segment_worker(
        download.id, segment, download.url, scratch_dir(), client.value_or(*client_),
        new_unlimited_rate_limiter(), store_, sender_, std::make_shared<std::atomic<bool>>(false),
        std::make_shared<std::atomic<bool>>(false), counter_, std::nullopt, std::nullopt);
    // Taken from the download as it is now, so a test that wants a size here must set it before
    // calling.
    worker.expected_size = download.size;
    return worker;
  }
};

// Both ends are inclusive: range(1000, 1999) is 1000 bytes. The index is fixed at 0, so the bytes
// land in part(download, 0).
Segment range(std::uint64_t start, std::uint64_t end, std::uint64_t downloaded = 0) {
  return Segment{.index = 0, .start = start, .end = end, .downloaded = downloaded};
}

// What the servers of the wild get wrong, and what the part file must hold
// afterwards: exactly the range's bytes, or a failure.
TEST_F(SegmentWorkerTest, APartFileNeverHoldsBytesOutsideItsRange) {
  struct Case {
    const char* name;
    std::function<void(Resource&)> server;
    Segment segment;
    std::string error;         // empty: success
    std::uint64_t part_bytes;  // the part file holds body[start, start + part_bytes)
  };
  // A failure may still keep a correct beginning. In the second case the range holds 2000 bytes
  // but 2500 are declared: the 2000 real ones stay on disk and the run fails all the same. An
  // ignored range does no harm at offset 0, because a whole body begins with the bytes wanted and
  // the worker keeps the first 1000 of its 3000. With an open end, a closing connection ends the
  // file only if no length was announced.
  const std::vector<Case> cases = {
      {"a body cut short by a clean close",
       [](Resource& r) {
         r.framing = Framing::close_delimited;
         r.drop = Drop{.after_bytes = 600};
       },
       range(0, 999), "segment 0 ended early: 600 of its 1000 bytes arrived", 600},
      {"a declared length that never arrives", [](Resource& r) { r.lies.content_length = 2500; },
       range(1000, 2999), "Network error", 2000},
      {"a range ignored at an offset", [](Resource& r) { r.ranges = RangeSupport::ignored; },
       range(1000, 1999),
       "The server's answer cannot be used: it ignored the byte range asked for segment 0", 0},
      {"a range ignored from the first byte", [](Resource& r) { r.ranges = RangeSupport::ignored; },
       range(0, 999), "", 1000},
      {"a partial answer that starts elsewhere", [](Resource& r) { r.lies.range_start = 0; },
       range(1000, 1999), "the server sent bytes from 0 instead of 1000", 0},
      {"an open end without any length", [](Resource& r) { r.framing = Framing::close_delimited; },
       range(0, unknown_segment_end), "", 3000},
      {"an open end whose announced length never arrives",
       [](Resource& r) { r.lies.content_length = 4000; }, range(0, unknown_segment_end),
       "Network error", 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Resource resource{.body = body_};
    c.server(resource);
    server_.serve("/f", std::move(resource));
    Download download = add_download("/f");

    const SegmentRunResult result = run_segment_worker(worker_for(download, c.segment));

    if (c.error.empty()) {
      EXPECT_TRUE(result.outcome.ok()) << core_error_message(result.outcome.error());
    } else {
      ASSERT_FALSE(result.outcome.ok());
      EXPECT_THAT(core_error_message(result.outcome.error()), HasSubstr(c.error));
    }
    // Checked after failures as well as successes: the reported count has to match the bytes
    // really held, since a resume builds on them.
    EXPECT_EQ(read_file(part(download, 0)), body_.slice(c.segment.start, c.part_bytes));
    EXPECT_EQ(result.downloaded, c.part_bytes);
  }
}

// The part file is the truth on resume: whatever the stored count says, the
// request continues after the bytes the file holds, and the counts follow.
TEST_F(SegmentWorkerTest, AResumeFollowsThePartFile) {
  struct Case {
    const char* name;
    std::uint64_t stored;                  // the segment's count given to the worker
    std::optional<std::uint64_t> on_disk;  // the part file's length, none: missing
    std::string expected_range;
  };
  // The expected range starts at 1000 plus the usable bytes on disk: 500 held gives 1500, although
  // the stored count says 100. A part of 1010 bytes cannot belong to a range of 1000, so nothing
  // of it is reused.
  const std::vector<Case> cases = {
      {"a part longer than its range starts again", 0, 1010, "bytes=1000-1999"},
      {"a missing part starts from nothing", 400, std::nullopt, "bytes=1000-1999"},
      {"a part one byte short asks for the last byte", 999, 999, "bytes=1999-1999"},
      {"a part ahead of its stored count", 100, 500, "bytes=1500-1999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.serve("/f", {.body = body_});
    server_.clear_requests();
    Download download = add_download("/f");
    if (c.on_disk) {
      std::string held = body_.slice(1000, std::min<std::uint64_t>(*c.on_disk, 1000));
      // Pads the part beyond the range's 1000 real bytes. In the 1010-byte case ten 'x' follow
      // them, and any that survived the run would break the comparison with the body.
      held.resize(*c.on_disk, 'x');
      write_file(part(download, 0), held);
    }
    counter_->store(c.stored);  // what the task counted for this segment

    const SegmentRunResult result =
        run_segment_worker(worker_for(download, range(1000, 1999, c.stored)));

    ASSERT_TRUE(result.outcome.ok()) << core_error_message(result.outcome.error());
    const auto requests = server_.requests_to("/f");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Range"), c.expected_range);
    EXPECT_EQ(read_file(part(download, 0)), body_.slice(1000, 1000));
    EXPECT_EQ(result.downloaded, 1000u);
    // The worker has to correct the counter, not only add to it. With 400 stored and no part,
    // adding the 1000 received bytes would give 1400; with 100 stored and 500 on disk, adding the
    // missing 500 would give 600.
    EXPECT_EQ(counter_->load(), 1000u);
  }
}

// The scratch directory is shared: a download that completes removes it
// once empty, which can fall between another download's making it and its
// segment's first write there. The segment makes it again.
TEST_F(SegmentWorkerTest, ASegmentWhoseScratchDirectoryWasRemovedMakesItAgain) {
  server_.serve("/f", {.body = body_});
  Download download = add_download("/f");
  SegmentWorker worker = worker_for(download, range(0, 2999));
  // This call throws on a directory that is not empty, so it also requires that building a worker
  // puts no file there yet.
  std::filesystem::remove(scratch_dir());  // empty: what the completion's rmdir removes

  const SegmentRunResult result = run_segment_worker(std::move(worker));

  ASSERT_TRUE(result.outcome.ok()) << core_error_message(result.outcome.error());
  EXPECT_EQ(read_file(part(download, 0)), body_.slice(0, 3000));
}

// A segment may take far longer than a probe may: only a stalled transfer
// fails it.
TEST_F(SegmentWorkerTest, ASlowSegmentOutlivesTheWholeRequestTimeOut) {
  HttpClientConfig config = add_default_user_agent({});
  config.request_timeout = std::chrono::milliseconds(100);
  auto impatient = HttpClient::create(config);
  ASSERT_TRUE(impatient.ok());
  const Body body = Body::generated(32 * 1024, 3);
  // 32 KiB at 128 KiB per second take about a quarter of a second, well past the 100 ms request
  // time-out set above.
  server_.serve("/slow", {.body = body, .bytes_per_second = 128 * 1024});
  Download download = add_download("/slow");

  const SegmentRunResult result =
      run_segment_worker(worker_for(download, range(0, body.size() - 1), impatient.value()));

  ASSERT_TRUE(result.outcome.ok()) << core_error_message(result.outcome.error());
  EXPECT_EQ(read_file(part(download, 0)), body.bytes());
}

// Each reading a second after the one before: every chunk of a run comes a
// whole period of progress (and of any periodic write) after the last.
class SteppingClock final : public MonotonicClock {
 public:
  // Reading the clock is what moves it, so two calls never return the same time, and elapsed time
  // depends on the number of readings rather than on real speed.
  time_point now() const override {
    return time_point{std::chrono::hours(1)} + std::chrono::seconds(++readings_);
  }
  // Does not block: it ignores the deadline and the stop token and reports whether the condition
  // holds at this moment.
  bool wait_until(std::unique_lock<std::mutex>&, std::condition_variable_any&, std::stop_token,
                  time_point, const std::function<bool()>& ready) const override {
    return ready();
  }

 private:
  // Mutable because now() is const, and atomic because the worker reads the clock on a thread
  // other than the test's.
  mutable std::atomic<long> readings_{0};
};

// A segment's periodic counts are noted for the store's batch, never waited
// for: a store with no connection to give while the body arrives holds up
// only the segment's last write, and then has its count.
TEST_F(SegmentWorkerTest, PeriodicCountsNeverWaitForTheStore) {
  const Body body = Body::generated(256 * 1024, 3);
  server_.serve("/f", {.body = body});
  Download download = add_download("/f");
  download.status = DownloadStatus::Downloading;
  download.segments = {range(0, body.size() - 1)};
  // The segment's row must exist before the run, as its count and completion are read back from
  // the store at the end.
  ASSERT_TRUE(store_->save_download(download).ok());
  SegmentWorker worker = worker_for(download, download.segments[0]);
  worker.clock = std::make_shared<SteppingClock>();

  std::vector<PooledConnection> held;
  // Takes connections until ten are open and none is idle. Holding them in the vector keeps them
  // out of the pool, so a worker that waited for the store at a periodic count would stop before
  // the end of the body.
  while (store_->pool().open_connections() < 10 || store_->pool().idle_connections() > 0) {
    auto connection = store_->acquire();
    ASSERT_TRUE(connection.ok());
    held.push_back(std::move(connection).value());
  }
  // The worker is moved from on the other thread, so the test must not touch it after this point;
  // progress is followed through counter_ instead.
  auto running =
      std::async(std::launch::async, [&worker] { return run_segment_worker(std::move(worker)); });
  // The whole body reaches the part file while the store is held.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The limit turns a worker stuck on the store into a failed comparison below instead of an
  // endless loop.
  while (counter_->load() < body.size() && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(counter_->load(), body.size());
  // Must come before get(): the segment's last write needs a connection, and waiting for the
  // result while holding them would block both sides.
  held.clear();
  const SegmentRunResult result = running.get();

  ASSERT_TRUE(result.outcome.ok()) << core_error_message(result.outcome.error());
  // Noted counts may still be waiting in the batch, so they are written out before the row is
  // read.
  ASSERT_TRUE(store_->flush_progress());
  const Segment stored_segment = stored(download.id).segments.at(0);
  EXPECT_EQ(stored_segment.downloaded, body.size());
  EXPECT_TRUE(stored_segment.complete);
}

TEST_F(SegmentWorkerTest, APauseSeenMidBodyKeepsWhatArrivedAndWritesTheRow) {
  server_.serve("/f", {.body = Body::generated(200'000, 1),
                       .stall = Stall{.after_bytes = 50'000, .attempts = 1}});
  Download download = add_download("/f");
  download.segments = {range(0, 199'999)};
  ASSERT_TRUE(store_->save_download(download).ok());
  SegmentWorker worker = worker_for(download, download.segments[0]);
  // Copies the shared pointer while the worker is still intact, because the other thread moves the
  // worker away. Both copies refer to the same flag, so setting it here reaches the running
  // segment.
  auto paused = worker.paused;
  auto running =
      std::async(std::launch::async, [&worker] { return run_segment_worker(std::move(worker)); });
  // Waits until the server has stopped sending, so the pause falls after the transfer has begun
  // and before it can complete.
  ASSERT_TRUE(server_.wait_for_stalls(1));
  paused->store(true);
  // The stall is released only after this returns: the worker has to notice the pause while no
  // further bytes arrive.
  const SegmentRunResult result = running.get();
  server_.release_stalls();

  ASSERT_FALSE(result.outcome.ok());
  EXPECT_EQ(result.outcome.error().kind, CoreErrorKind::DownloadPaused);
  // An upper bound rather than an exact number, since bytes the server has sent may not have
  // reached the part file when the pause is seen. What must agree exactly is the reported count,
  // the file's length and the stored row.
  EXPECT_LE(result.downloaded, 50'000u);
  EXPECT_EQ(file_length(part(download, 0)), result.downloaded);
  EXPECT_EQ(stored(download.id).segments.at(0).downloaded, result.downloaded);
  EXPECT_TRUE(logs_.contains("Segment 0 paused"));
}

// The value is the header's text with its quotes, as in "\"v1\""; the quotes are part of a strong
// ETag.
ResourceValidator etag(std::string value) {
  return {ResourceValidator::Kind::etag, std::move(value)};
}
ResourceValidator modified(std::string value) {
  return {ResourceValidator::Kind::last_modified, std::move(value)};
}

constexpr const char* kMonday = "Mon, 14 Dec 2026 06:00:00 GMT";
constexpr const char* kLater = "Mon, 14 Dec 2026 07:00:00 GMT";

// The bytes on disk are of one version of the file: a continuation asks
// for the rest of that version only, and an answer of another version
// writes nothing and is not worth retrying: the download starts afresh.
TEST_F(SegmentWorkerTest, OnlyBytesOfTheKeptVersionJoinThePartFile) {
  struct Case {
    const char* name;
    std::optional<ResourceValidator> kept;
    std::uint64_t on_disk;
    std::function<void(Resource&)> server;
    std::optional<std::string> if_range;  // expected in the request
    std::string error;                    // empty: success
    // Successful cases expect retry too, so this value says something only beside a failed
    // outcome.
    SegmentCure cure;
  };
  constexpr SegmentCure kRetry = SegmentCure::retry;
  constexpr SegmentCure kRestart = SegmentCure::restart;
  // Replaces the resource's headers with exactly this list; the list is captured by copy, so the
  // returned function can outlive the call.
  const auto serves = [](HeaderList headers) {
    return [headers](Resource& r) { r.headers = headers; };
  };
  const std::string changed_etag =
      "The file changed on the server: its ETag is now \"v2\", it was \"v1\" when the download "
      "began. Retrying the download starts the file again";
  // What separates retry from restart is whether the answer still shows the kept version. A whole
  // answer with ETag "v1" only proves that ranges are ignored, so the 400 bytes on disk remain
  // good. One with "v2", or with no validator at all, cannot be joined to them. The check also
  // applies with nothing on disk, because the download's other parts hold bytes of the kept
  // version.
  const std::vector<Case> cases = {
      {"a continuation asks for the kept version", etag("\"v1\""), 400,
       serves({{"ETag", "\"v1\""}}), "\"v1\"", "", kRetry},
      {"a request from the segment's first byte carries no If-Range", etag("\"v1\""), 0,
       serves({{"ETag", "\"v1\""}}), std::nullopt, "", kRetry},
      {"a replaced file answers the continuation whole", etag("\"v1\""), 400,
       serves({{"ETag", "\"v2\""}}), "\"v1\"", changed_etag, kRestart},
      {"a server that ignores If-Range shows the new ETag in its 206", etag("\"v1\""), 400,
       [](Resource& r) {
         r.headers = {{"ETag", "\"v2\""}};
         // A server that honours If-Range would send the whole new file. With this off it sends a
         // 206 for the new version, which looks like a normal continuation, so only comparing the
         // ETag can catch it.
         r.if_range = false;
       },
       "\"v1\"", changed_etag, kRestart},
      {"a segment from its first byte meets another version than the other parts", etag("\"v1\""),
       0, serves({{"ETag", "\"v2\""}}), std::nullopt, changed_etag, kRestart},
      {"nothing kept, nothing asked", std::nullopt, 400, serves({{"ETag", "\"v2\""}}), std::nullopt,
       "", kRetry},
      {"a kept Last-Modified is asked for", modified(kMonday), 400,
       serves({{"ETag", "W/\"weak\""}, {"Last-Modified", kMonday}}), kMonday, "", kRetry},
      {"a changed Last-Modified", modified(kMonday), 400,
       [](Resource& r) {
         r.headers = {{"Last-Modified", kLater}};
         // The same trap for a date: the 206 alone looks usable, and the changed Last-Modified is
         // the only sign of another version.
         r.if_range = false;
       },
       kMonday,
       fmt::format("its Last-Modified is now {}, it was {} when the download began", kLater,
                   kMonday),
       kRestart},
      {"a whole answer of the same version only ignores ranges", etag("\"v1\""), 400,
       [](Resource& r) {
         r.headers = {{"ETag", "\"v1\""}};
         r.ranges = RangeSupport::ignored;
       },
       "\"v1\"", "it ignored the byte range asked for segment 0", kRetry},
      {"a whole answer that no longer shows the validator", etag("\"v1\""), 400, serves({}),
       "\"v1\"",
       "it no longer has the ETag \"v1\" it had when the download began. Retrying the download "
       "starts the file again",
       kRestart},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Resource resource{.body = body_};
    c.server(resource);
    server_.serve("/f", std::move(resource));
    server_.clear_requests();
    Download download = add_download("/f");
    // The segment starts at byte 1000, so 400 bytes on disk are body bytes 1000 to 1399. With 0 on
    // disk the request still names an offset, yet it has nothing to continue.
    const std::string held = body_.slice(1000, c.on_disk);
    write_file(part(download, 0), held);
    counter_->store(c.on_disk);
    SegmentWorker worker = worker_for(download, range(1000, 1999, c.on_disk));
    // Stands for a download begun earlier: the version is given here and not learned from the
    // answer. The fresh download below passes no version and true instead.
    worker.validator = std::make_shared<KeptValidator>(
        validator_file_path(scratch_dir(), download.id), c.kept, false);

    const SegmentRunResult result = run_segment_worker(std::move(worker));

    const auto requests = server_.requests_to("/f");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("If-Range"), c.if_range);
    EXPECT_EQ(result.cure, c.cure);
    if (c.error.empty()) {
      EXPECT_TRUE(result.outcome.ok()) << core_error_message(result.outcome.error());
      EXPECT_EQ(read_file(part(download, 0)), body_.slice(1000, 1000));
    } else {
      ASSERT_FALSE(result.outcome.ok());
      EXPECT_THAT(core_error_message(result.outcome.error()), HasSubstr(c.error));
      // A refusal has to come before the first write: the 400 bytes held from the old version must
      // be neither extended nor cut.
      EXPECT_EQ(read_file(part(download, 0)), held) << "bytes written by a refused answer";
      EXPECT_EQ(result.downloaded, c.on_disk);
    }
  }
}

// The first answer of a fresh download names the version; its validator is
// on disk before any byte is, and later answers are held to it.
TEST_F(SegmentWorkerTest, AFreshDownloadKeepsTheValidatorOfItsFirstAnswer) {
  struct Case {
    const char* name;
    HeaderList headers;
    std::optional<ResourceValidator> kept;
  };
  // Only a quoted ETag without the W/ prefix counts as strong. Last-Modified is the second choice,
  // and with neither the download runs without a validator, so nothing can be compared later.
  const std::vector<Case> cases = {
      {"a strong ETag wins over Last-Modified",
       {{"Last-Modified", kMonday}, {"ETag", "\"v1\""}},
       etag("\"v1\"")},
      {"a weak ETag falls back to Last-Modified",
       {{"ETag", "W/\"v1\""}, {"Last-Modified", kMonday}},
       modified(kMonday)},
      {"an unquoted ETag is no strong one", {{"ETag", "v1"}}, std::nullopt},
      {"a weak ETag alone is none", {{"ETag", "W/\"v1\""}}, std::nullopt},
      {"no validator at all", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.serve("/f", {.body = body_, .headers = c.headers});
    Download download = add_download("/f");
    const auto file = validator_file_path(scratch_dir(), download.id);
    // One object serves both segments of the case: the first run fills it from its answer, and the
    // second is measured against it.
    auto validator = std::make_shared<KeptValidator>(file, std::nullopt, true);
    SegmentWorker first = worker_for(download, range(0, 1499));
    first.validator = validator;

    ASSERT_TRUE(run_segment_worker(std::move(first)).outcome.ok());

    EXPECT_EQ(validator->known(), c.kept);
    // Reading must succeed even where no validator was kept; that case is an empty value, not an
    // error.
    auto on_disk = read_validator_file(file);
    ASSERT_TRUE(on_disk.ok()) << core_error_message(on_disk.error());
    EXPECT_EQ(on_disk.value(), c.kept);

    // Another segment of the same start meets a replaced file.
    HeaderList replaced = c.headers;
    // Gives every header a new value. The unquoted and the weak ETag both become a strong "v2",
    // yet the second segment must still be accepted there, because nothing was kept to compare it
    // with.
    for (auto& [name, value] : replaced) value = name == "ETag" ? "\"v2\"" : kLater;
    server_.serve("/f", {.body = body_, .headers = replaced});
    // Starts at its own first byte with no part on disk, so a refusal can only come from the
    // validator the first segment left.
    SegmentWorker second = worker_for(download, Segment{.index = 1, .start = 1500, .end = 2999});
    second.validator = validator;
    const SegmentRunResult result = run_segment_worker(std::move(second));
    EXPECT_EQ(result.outcome.ok(), !c.kept.has_value());
    // A refused segment may leave an empty part or none, and value_or(0) accepts both. An accepted
    // one holds bytes 1500 to 2999, which is 1500 bytes.
    EXPECT_EQ(file_length(part(download, 1)).value_or(0), c.kept ? 0u : 1500u);
    // Clears the kept version from the shared scratch directory before the next case.
    remove_validator_file(scratch_dir(), download.id);
  }
}

}  // namespace
}  // namespace velmora::testkit
