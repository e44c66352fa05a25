/*
 * Checks how a download is cut into byte ranges and what is learned about a resource before that.
 * The planning tests are plain calculations on sizes and counts. The probing tests shape a
 * resource on the fixture's local server, run probe_size on a task, then read the size and final
 * address from the task and the range support from the returned value. The server's request log
 * shows how many requests the answer cost.
 */
#include "core/transfer/segment_plan.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/core/transfer/download_test_fixture.hpp"

namespace velmora::testkit {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

TEST(PlanSegments, SplitsEvenlyAndGivesTheRemainderToTheLast) {
  // With this chunk the size is 1,200,003 bytes: three segments of 300,000 and a last one of
  // 300,003. Ends are inclusive, so the last is 1,200,002, which is 4 * chunk + 2.
  const std::uint64_t chunk = 300'000;
  const auto plan = plan_segments(4 * chunk + 3, 4);
  ASSERT_EQ(plan.size(), 4u);
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(plan[i], (Segment{.index = i, .start = i * chunk, .end = i * chunk + chunk - 1}));
  }
  EXPECT_EQ(plan[3], (Segment{.index = 3, .start = 3 * chunk, .end = 4 * chunk + 2}));
  // Never more segments than bytes.
  EXPECT_EQ(plan_segments(3, 5).size(), 3u);
}

TEST(ChooseSegmentPlan, SplitsOnlyLargeFilesWithRanges) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> size;
    bool ranges;
    std::uint32_t count;
    std::size_t segments;
    std::uint64_t first_end;
  };
  // The split needs more than 1 MiB, not 1 MiB itself: 1,048,577 bytes in 4 give a first segment
  // of 262,144 bytes, ending at 262,143. A size of 0 is planned like an unknown one, with an open
  // end, as no inclusive end could describe an empty range.
  const std::vector<Case> cases = {
      {"exactly 1 MiB", kMiB, true, 4, 1, kMiB - 1},
      {"one byte more", kMiB + 1, true, 4, 4, (kMiB + 1) / 4 - 1},
      {"no ranges", 8 * kMiB, false, 4, 1, 8 * kMiB - 1},
      {"a count of 1", 8 * kMiB, true, 1, 1, 8 * kMiB - 1},
      {"a count of 0", 8 * kMiB, true, 0, 1, 8 * kMiB - 1},
      {"unknown size", std::nullopt, true, 4, 1, unknown_segment_end},
      {"size 0", 0, true, 4, 1, unknown_segment_end},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Download download;
    download.size = c.size;
    const auto plan = choose_segment_plan(download, c.ranges, c.count);
    ASSERT_EQ(plan.size(), c.segments);
    EXPECT_EQ(plan[0].start, 0u);
    EXPECT_EQ(plan[0].end, c.first_end);
  }
}

using ProbeSizeTest = DownloadFixture;

TEST_F(ProbeSizeTest, LearnsSizeAndRangeSupportFromAtMostTwoRequests) {
  struct Case {
    const char* name;
    std::function<void(Resource&)> server;
    std::optional<std::uint64_t> known_size;
    std::optional<std::uint64_t> size;
    bool ranges;
    std::size_t requests;
  };
  // Chunked framing carries no Content-Length, so a HEAD answered this way cannot give the size
  // and the probe needs its second request.
  const auto chunked = [](Resource& r) { r.framing = Framing::chunked; };
  const std::vector<Case> cases = {
      {"HEAD gives the size", [](Resource&) {}, std::nullopt, 5000, true, 1},
      {"a known size is kept", [](Resource&) {}, 1234, 1234, true, 1},
      {"HEAD refused, the ranged GET gives the size",
       [](Resource& r) {
         r.answers = {{.status = 405, .method = "HEAD", .framing = Framing::chunked}};
       },
       std::nullopt, 5000, true, 2},
      {"no length and a total of *",
       [&](Resource& r) {
         chunked(r);
         r.ranges = RangeSupport::honoured_unknown_total;
       },
       std::nullopt, std::nullopt, true, 2},
      {"no length and ranges ignored",
       [&](Resource& r) {
         chunked(r);
         r.ranges = RangeSupport::ignored;
       },
       std::nullopt, std::nullopt, false, 2},
      {"Accept-Ranges in another case", [](Resource& r) { r.accept_ranges = "Bytes"; },
       std::nullopt, 5000, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Resource resource{.body = Body::generated(5000)};
    c.server(resource);
    server_.serve("/f", std::move(resource));
    // The log would otherwise still hold the requests of the case before, and the count below
    // would be wrong.
    server_.clear_requests();
    Download download = add_download("/f");
    download.size = c.known_size;
    DownloadTask task = make_task(download, 4);

    const auto ranges = probe_size(task);

    ASSERT_TRUE(ranges.ok()) << core_error_message(ranges.error());
    EXPECT_EQ(ranges.value(), c.ranges);
    EXPECT_EQ(task.download.size, c.size);
    const auto requests = server_.requests_to("/f");
    ASSERT_EQ(requests.size(), c.requests);
    EXPECT_EQ(requests[0].method, "HEAD");
    if (c.requests == 2) {
      // Asking for one byte is enough: a 206 proves range support, and its Content-Range can name
      // the total.
      EXPECT_EQ(requests[1].header("Range"), "bytes=0-0");
    }
  }
}

TEST_F(ProbeSizeTest, ARedirectedHeadSetsTheFinalAddress) {
  server_.serve("/new", {.body = Body::generated(10)});
  server_.redirect("/old", "/new");
  DownloadTask task = make_task(add_download("/old"), 1);

  ASSERT_TRUE(probe_size(task).ok());

  // The size alone would not show which address the later segment requests should use, so both are
  // checked.
  EXPECT_EQ(task.download.final_url, server_.url("/new"));
  EXPECT_EQ(task.download.size, 10u);
}

TEST_F(ProbeSizeTest, ARefusedHeadAsksForALogin) {
  server_.serve("/f", {.body = Body::generated(10), .basic_auth = BasicAuth{"u", "p"}});
  DownloadTask task = make_task(add_download("/f"), 1);

  const auto ranges = probe_size(task);

  ASSERT_FALSE(ranges.ok());
  EXPECT_EQ(ranges.error(),
            CoreError::authentication_required("127.0.0.1", server_.url("/f"), 401));
}

}  // namespace
}  // namespace velmora::testkit
