// A download handed over from a browser page carries the page's address as
// Referer on every request the program makes for it: the name probe of the
// add, the size probe, each segment, a segment's retry, and a resume, in the
// same run or after the engine was restarted. Many sites refuse a file to a
// request without their own page as Referer.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "tests/core/core_test_fixture.hpp"
#include "types/download.hpp"

namespace velmora::testkit {
namespace {

using ::testing::Contains;

constexpr std::uint64_t kKiB = 1024;
// The test server speaks http: a page of the same scheme, as hot-link
// protection on an http site sees it.
const std::string page = "http://shop.example/catalogue/item?id=7";

class CoreReferrerTest : public CoreFixture {
 protected:
  Core& start_engine() { return start_retrying_core(4); }

  // "METHOD Range: Referer" of every request to `path`, for messages.
  std::string seen(const std::string& path) const {
    std::string lines;
    for (const auto& request : server_.requests_to(path)) {
      lines += request.method + " " + request.header("Range").value_or("-") + ": " +
               request.header("Referer").value_or("(none)") + "\n";
    }
    return lines;
  }

  // Every request to `path` carried exactly `referrer` as its one Referer
  // (none at all when `referrer` is none).
  void expect_referrer_on_every_request(const std::string& path,
                                        const std::optional<std::string>& referrer) const {
    const auto requests = server_.requests_to(path);
    ASSERT_FALSE(requests.empty());
    for (const auto& request : requests) {
      EXPECT_EQ(request.header("Referer"), referrer) << seen(path);
      EXPECT_LE(request.header_count("Referer"), 1u) << seen(path);
    }
  }
};

// No extension in the address, so the add asks the server for a name; a
// HEAD refused, so both probes go on to their one-byte GET; a file of
// several segments, one of which is cut off once and retried.
TEST_F(CoreReferrerTest, EveryRequestOfAHandedOverDownloadCarriesThePagesAddress) {
  struct Case {
    const char* name;
    std::optional<std::string> referrer;
    std::optional<std::string> sent;
  };
  // From an https page, nothing goes to an http download, even at its own
  // origin: browsers send nothing there.
  const Case cases[] = {
      {"handed over with its page", page, page},
      {"handed over from an https page", "https://shop.example/catalogue/item?id=7", std::nullopt},
      {"typed in", std::nullopt, std::nullopt}};
  const Body body = Body::generated(2 * 1024 * kKiB, 31);
  Core& core = start_engine();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = "/files/report-" + std::to_string(++n);
    server_.serve(path,
                  {.body = body,
                   .headers = {{"Content-Disposition", "attachment; filename=\"report.bin\""}},
                   .answers = {{.status = 405, .method = "HEAD"}},
                   // Non-HEAD answers 1 and 2 are the probes' single bytes;
                   // the third is a segment, cut after 64 KiB.
                   .drop = Drop{.after_bytes = 64 * kKiB, .attempts = 3}});

    auto added = core.add_download(server_.url(path), destination(), nil_uuid(), std::nullopt,
                                   std::nullopt, true, c.referrer);
    ASSERT_TRUE(added.ok()) << core_error_message(added.error());
    EXPECT_EQ(added->referrer, c.referrer);
    ASSERT_TRUE(events_->wait_for_status(added->id, DownloadStatus::Completed)) << logs_.dump();
    ASSERT_TRUE(wait_thread_end(added->id));
    const Download record = stored(added->id);
    EXPECT_EQ(record.referrer, c.referrer);
    EXPECT_EQ(file_sha256_hex(destination() / record.filename), body.sha256_hex());

    // The requests cover what the test claims to cover.
    std::set<std::string> ranges;
    for (const auto& request : server_.requests_to(path)) {
      if (request.method == "GET") ranges.insert(request.header("Range").value_or("-"));
    }
    EXPECT_GE(requests_with(path, "HEAD"), 2u) << seen(path);
    EXPECT_THAT(ranges, Contains("bytes=0-0")) << seen(path);
    EXPECT_THAT(ranges, Contains("bytes=1572864-2097151")) << seen(path);
    EXPECT_GT(ranges.size(), 5u) << "no segment was retried\n" << seen(path);
    expect_referrer_on_every_request(path, c.sent);
  }
}

// The referrer is kept with the record: a resume in the same run and one
// after the engine restarted still send it.
TEST_F(CoreReferrerTest, AResumedDownloadKeepsItsReferrerAcrossARestart) {
  const Body body = Body::generated(256 * kKiB, 32);
  const std::string path = "/files/movie.bin";
  server_.serve(path, {.body = body, .stall = Stall{.after_bytes = 64 * kKiB, .attempts = 2}});
  Core* core = &start_engine();
  auto added = core->add_download(server_.url(path), destination(), nil_uuid(), std::nullopt,
                                  "session=9", true, page);
  ASSERT_TRUE(added.ok()) << core_error_message(added.error());
  const Uuid id = added->id;

  // Paused mid-body twice: once to resume in this run, once to resume
  // after a restart.
  for (std::size_t stalls = 1; stalls <= 2; ++stalls) {
    ASSERT_TRUE(server_.wait_for_stalls(stalls)) << seen(path);
    ASSERT_TRUE(core->pause_download(id).ok());
    ASSERT_TRUE(wait_thread_end(id));
    server_.release_stalls();
    ASSERT_EQ(stored(id).status, DownloadStatus::Paused);
    if (stalls == 1) {
      ASSERT_TRUE(core->resume_download(id).ok());
    }
  }
  core_->shutdown();
  core_.reset();
  core = &start_engine();
  const std::size_t before_restart = server_.requests_to(path).size();

  ASSERT_TRUE(core->resume_download(id).ok());
  ASSERT_TRUE(events_->wait_for_status(id, DownloadStatus::Completed)) << logs_.dump();
  EXPECT_EQ(file_sha256_hex(destination() / "movie.bin"), body.sha256_hex());
  EXPECT_GT(server_.requests_to(path).size(), before_restart);
  expect_referrer_on_every_request(path, page);
  for (const auto& request : server_.requests_to(path)) {
    EXPECT_EQ(request.header("Cookie"), "session=9") << request.method;
  }
}

// A value from outside cannot add a header of its own: the request is
// refused before anything is sent, as it is for a cookie.
TEST_F(CoreReferrerTest, AReferrerWithALineBreakNeverReachesTheServer) {
  const std::string path = "/files/plain.bin";
  server_.serve(path, {.body = Body::text("content")});
  Core& core = start_engine();
  auto added = core.add_download(server_.url(path), destination(), nil_uuid(), std::nullopt,
                                 std::nullopt, true, page + "\r\nX-Injected: 1");
  ASSERT_TRUE(added.ok()) << core_error_message(added.error());
  ASSERT_TRUE(events_->wait_for_status(added->id, DownloadStatus::Failed)) << logs_.dump();
  EXPECT_THAT(stored(added->id).error.value_or(""), ::testing::HasSubstr("control character"));
  EXPECT_TRUE(server_.requests_to(path).empty()) << seen(path);
}

}  // namespace
}  // namespace velmora::testkit
