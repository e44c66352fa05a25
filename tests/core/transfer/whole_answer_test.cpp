// Servers that will not serve byte ranges, or whose validators cannot be
// trusted, still give a byte-exact file: the download becomes one segment
// written from the whole answer, or starts afresh once, never a failure
// that every retry repeats.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/transfer/download_signals.hpp"
#include "core/transfer/download_task.hpp"
#include "core/transfer/validator_file.hpp"
#include "tests/core/transfer/download_test_fixture.hpp"
#include "tests/support/test_body.hpp"

namespace velmora::testkit {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

std::size_t count_logs(const LogCapture& logs, std::string_view fragment) {
  std::size_t count = 0;
  for (const auto& entry : logs.entries()) count += entry.text.find(fragment) != std::string::npos;
  return count;
}

class WholeAnswerTest : public DownloadFixture {
 protected:
  // Runs the download until `stalls` answers stall and the task has
  // written the `held` bytes they sent (counted from the log line `after`,
  // when given), pauses it and returns the stored record.
  Download run_until_paused(const Download& download, std::uint32_t segments, std::size_t stalls,
                            std::uint64_t held, std::string_view after = {}) {
    DownloadTask task = make_task(download, segments);
    const DownloadSignals signals = task.signals();
    const auto received = task.downloaded;
    auto running = start(std::move(task));
    EXPECT_TRUE(server_.wait_for_stalls(stalls));
    if (!after.empty()) {
      EXPECT_TRUE(logs_.wait_for(after)) << logs_.dump();
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (received->load() < held && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(received->load(), held);
    signals.request_pause();
    EXPECT_TRUE(running.get().ok()) << logs_.dump();
    server_.release_stalls();
    return stored(download.id);
  }

  void expect_one_complete_segment(const Download& download, const Body& body) {
    EXPECT_EQ(file_sha256_hex(final_path(download)), body.sha256_hex()) << logs_.dump();
    const Download row = stored(download.id);
    EXPECT_EQ(row.status, DownloadStatus::Completed);
    ASSERT_EQ(row.segments.size(), 1u);
    EXPECT_EQ(row.segments[0].start, 0u);
    EXPECT_EQ(row.segments[0].end, body.size() - 1);
    EXPECT_EQ(row.size, body.size());
    EXPECT_FALSE(std::filesystem::exists(scratch_dir())) << "left behind in the scratch folder";
  }
};

// The server has no ranges: the resume's request asks for the rest, the
// whole file comes back, and that very answer fills the file from byte 0.
// From then on the download knows: a later start asks for the file whole.
TEST_F(WholeAnswerTest, AnInterruptedDownloadFromAServerWithoutRangesResumesFromTheWholeAnswer) {
  const Body body = Body::generated(5 * kMiB, 31);
  const std::uint64_t at = body.size() * 2 / 5;  // 40 %
  server_.serve("/plain.bin", {.body = body,
                               .ranges = RangeSupport::ignored,
                               .accept_ranges = std::nullopt,
                               .stall = Stall{.after_bytes = at, .attempts = 2}});
  Download download = add_download("/plain.bin");
  const Download first = run_until_paused(download, 4, 1, at);
  ASSERT_EQ(first.segments.size(), 1u);
  ASSERT_EQ(file_length(part(download, 0)), at);
  server_.clear_requests();

  // The resume asks for the rest and gets the whole file, which stalls at
  // 40 % again.
  const Download second =
      run_until_paused(first, 1, 2, at, "The server ignored the byte range asked for segment 0");
  const auto asked = gets("/plain.bin");
  ASSERT_EQ(asked.size(), 1u) << "the whole answer is used, not asked for again";
  EXPECT_EQ(asked[0].header("Range"), fmt::format("bytes={}-{}", at, body.size() - 1));
  const auto warning = logs_.find("The server ignored the byte range asked for segment 0");
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning->level, spdlog::level::warn);
  ASSERT_EQ(file_length(part(download, 0)), at);
  server_.clear_requests();

  ASSERT_TRUE(run_download_task(make_task(second, 1)).ok()) << logs_.dump();

  expect_one_complete_segment(download, body);
  const auto last = gets("/plain.bin");
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0].header("Range"), std::nullopt) << "asked for a range nobody announced";
  EXPECT_EQ(last[0].header("If-Range"), std::nullopt);
}

// Accept-Ranges says "bytes", yet every range comes back whole: the four
// segments asked for collapse into one, written from the first of those
// answers; the others stop.
TEST_F(WholeAnswerTest, AServerThatAnnouncesRangesAndIgnoresThemGivesOneSegmentFromItsAnswer) {
  const Body body = Body::generated(5 * kMiB, 32);
  server_.serve("/liar.bin", {.body = body, .ranges = RangeSupport::ignored});
  Download download = add_download("/liar.bin");

  ASSERT_TRUE(run_download_task(make_task(download, 4, /*max_retries=*/0)).ok()) << logs_.dump();

  expect_one_complete_segment(download, body);
  // Those still to ask when the first whole answer came never ask.
  const auto asked = gets("/liar.bin");
  ASSERT_LE(asked.size(), 4u) << "no request beyond the four segments";
  for (const auto& request : asked) EXPECT_TRUE(request.header("Range").has_value());
  EXPECT_EQ(count_logs(logs_, "it cannot serve ranges"), 1u);
  // The page learns of the plan of four, then of the one segment.
  std::vector<std::size_t> plans;
  for (const CoreEvent& event : milestones()) {
    if (const auto* updated = std::get_if<events::DownloadUpdated>(&event)) {
      plans.push_back(updated->download.segments.size());
    }
  }
  EXPECT_THAT(plans, ::testing::ElementsAre(4u, 1u, 1u));
}

// A different ETag per request, or a Last-Modified of "now": the first
// change restarts the download once, the second shows the validators are
// worthless here, and the size checks alone carry the download to its end.
TEST_F(WholeAnswerTest, ValidatorsThatChangeWithEveryAnswerStillGiveTheFile) {
  struct Case {
    const char* name;
    VaryingValidator varying;
  };
  const std::vector<Case> cases = {
      {"an ETag per answer", VaryingValidator::etag_per_answer},
      {"Last-Modified now", VaryingValidator::last_modified_now},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    logs_.clear();
    const Body body = Body::generated(9 * kMiB, 40 + i);
    const std::string path = "/varying-" + std::to_string(i) + ".bin";
    server_.serve(path, {.body = body, .varying_validator = c.varying});
    Download download = add_download(path, "varying-" + std::to_string(i) + ".bin");

    ASSERT_TRUE(run_download_task(make_task(download, 8, /*max_retries=*/0)).ok()) << logs_.dump();

    EXPECT_EQ(file_sha256_hex(final_path(download)), body.sha256_hex());
    const Download row = stored(download.id);
    EXPECT_EQ(row.status, DownloadStatus::Completed);
    EXPECT_EQ(row.segments.size(), 8u);
    EXPECT_EQ(count_logs(logs_, "changed on the server during the download: starting afresh"), 1u);
    const auto unreliable = logs_.find("going on with the size checks alone");
    ASSERT_TRUE(unreliable) << logs_.dump();
    EXPECT_EQ(unreliable->level, spdlog::level::warn);
    EXPECT_FALSE(std::filesystem::exists(validator_file_path(scratch_dir(), download.id)));
  }
}

// A file replaced while the download was paused answers the resume's
// If-Range whole: the resume brings the new file from that answer at once.
TEST_F(WholeAnswerTest, AFileReplacedWhilePausedIsFetchedAfreshByTheResume) {
  const Body before = Body::generated(5 * kMiB, 50);
  server_.serve("/swap.bin", {.body = before,
                              .headers = {{"ETag", "\"v1\""}},
                              .stall = Stall{.after_bytes = 300 * 1024, .attempts = 4}});
  Download download = add_download("/swap.bin");
  const Download paused = run_until_paused(download, 4, 4, 4 * 300 * 1024);
  ASSERT_EQ(paused.segments.size(), 4u);

  const Body after = Body::generated(5 * kMiB, 51);
  server_.serve("/swap.bin", {.body = after, .headers = {{"ETag", "\"v2\""}}});
  server_.clear_requests();
  ASSERT_TRUE(run_download_task(make_task(paused, 4)).ok()) << logs_.dump();

  expect_one_complete_segment(download, after);
  EXPECT_LE(gets("/swap.bin").size(), 4u);
  EXPECT_TRUE(logs_.contains("changed on the server: starting it afresh as one segment"));
}

}  // namespace
}  // namespace velmora::testkit
