// What a browser hands over with a download belongs to the download's own
// site: its cookies, and the site login saved for its address, go only to
// that origin (scheme, host and port), and the page's whole address too.
// Where a redirect leads elsewhere, every request there (the add's probe,
// the size probe, each segment, a retry, a resume after a restart) carries
// no Cookie, no Authorization, and the page's address cut to its origin.
// The two loopback servers are two origins: same host, another port.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "core/store/credentials.hpp"
#include "tests/core/core_test_fixture.hpp"
#include "types/download.hpp"

namespace velmora::testkit {
namespace {

constexpr std::uint64_t kKiB = 1024;
const std::string cookies = "sid=COOKIE-XYZ";
const std::string page = "http://shop.example/watch?session=SECRET-TOKEN-123";
const std::string page_origin = "http://shop.example/";

class CoreCookieOriginTest : public CoreFixture {
 protected:
  Core& start_engine() { return start_retrying_core(4); }

  static std::string seen(const TestServer& server, const std::string& path) {
    std::string lines;
    for (const auto& request : server.requests_to(path)) {
      lines += request.method + " " + request.header("Range").value_or("-") +
               " Cookie: " + request.header("Cookie").value_or("(none)") +
               " Authorization: " + request.header("Authorization").value_or("(none)") +
               " Referer: " + request.header("Referer").value_or("(none)") + "\n";
    }
    return lines;
  }

  // Every request to `path` carried the download's cookies and the whole
  // page address (at its origin), or neither and the page's origin alone.
  static void expect_requests(const TestServer& server, const std::string& path, bool at_origin) {
    const auto requests = server.requests_to(path);
    ASSERT_FALSE(requests.empty()) << path;
    for (const auto& request : requests) {
      if (at_origin) {
        EXPECT_EQ(request.header("Cookie"), cookies) << seen(server, path);
        EXPECT_EQ(request.header("Referer"), page) << seen(server, path);
      } else {
        EXPECT_EQ(request.header("Cookie"), std::nullopt) << seen(server, path);
        EXPECT_EQ(request.header("Authorization"), std::nullopt) << seen(server, path);
        EXPECT_EQ(request.header("Referer"), page_origin) << seen(server, path);
      }
    }
  }

  TestServer other_;
};

// No extension in the address, so the add asks the server for a name; a
// HEAD refused, so both probes go on to their one-byte GET; a file of
// several segments, one of which is cut off once and retried. A saved login
// for the download's address must not follow the redirect either.
TEST_F(CoreCookieOriginTest, ARedirectToAnotherOriginTakesNoCookieNorLoginAndACutReferrer) {
  struct Case {
    const char* name;
    bool elsewhere;
  };
  const Body body = Body::generated(2 * 1024 * kKiB, 41);
  Core& core = start_engine();
  // A login saved for the servers' host, which the download's address matches.
  save_local_login(core);
  int n = 0;
  for (const Case& c : {Case{"to another origin", true}, Case{"within its origin", false}}) {
    SCOPED_TRACE(c.name);
    const std::string from = "/files/report-" + std::to_string(++n);
    const std::string to = "/real/report-" + std::to_string(n);
    TestServer& target = c.elsewhere ? other_ : server_;
    target.serve(to, {.body = body,
                      .headers = {{"Content-Disposition", "attachment; filename=\"report.bin\""}},
                      .answers = {{.status = 405, .method = "HEAD"}},
                      // Non-HEAD answers 1 and 2 are the probes' single bytes;
                      // the third is a segment, cut after 64 KiB.
                      .drop = Drop{.after_bytes = 64 * kKiB, .attempts = 3}});
    server_.redirect(from, target.url(to));

    // Added without starting: the add's probe alone.
    auto added = core.add_download(server_.url(from), destination(), nil_uuid(), std::nullopt,
                                   cookies, false, page);
    ASSERT_TRUE(added.ok()) << core_error_message(added.error());
    expect_requests(server_, from, true);
    expect_requests(target, to, !c.elsewhere);
    server_.clear_requests();
    target.clear_requests();

    ASSERT_TRUE(core.resume_download(added->id).ok());
    ASSERT_TRUE(events_->wait_for_status(added->id, DownloadStatus::Completed)) << logs_.dump();
    ASSERT_TRUE(wait_thread_end(added->id));
    const Download record = stored(added->id);
    EXPECT_EQ(record.final_url, target.url(to));
    EXPECT_EQ(file_sha256_hex(destination() / record.filename), body.sha256_hex());

    // The requests cover what the test claims to cover.
    std::set<std::string> ranges;
    for (const auto& request : target.requests_to(to)) {
      if (request.method == "GET") ranges.insert(request.header("Range").value_or("-"));
    }
    EXPECT_TRUE(ranges.count("bytes=0-0")) << "no size probe\n" << seen(target, to);
    EXPECT_TRUE(ranges.count("bytes=1572864-2097151")) << seen(target, to);
    EXPECT_GT(ranges.size(), 5u) << "no segment was retried\n" << seen(target, to);

    expect_requests(server_, from, true);
    expect_requests(target, to, !c.elsewhere);
    // The login was matched: at its origin the segments carry it.
    if (!c.elsewhere) {
      bool login_sent = false;
      for (const auto& request : target.requests_to(to)) {
        login_sent = login_sent || request.header("Authorization").has_value();
      }
      EXPECT_TRUE(login_sent) << seen(target, to);
    }
  }
}

// The rule holds for a resume in the same run and one after the engine
// restarted, which starts from the stored final address.
TEST_F(CoreCookieOriginTest, AResumeAfterARestartStillKeepsTheCookieAtItsOrigin) {
  const Body body = Body::generated(256 * kKiB, 42);
  other_.serve("/real/movie.bin",
               {.body = body, .stall = Stall{.after_bytes = 64 * kKiB, .attempts = 2}});
  server_.redirect("/files/movie.bin", other_.url("/real/movie.bin"));
  Core* core = &start_engine();
  auto added = core->add_download(server_.url("/files/movie.bin"), destination(), nil_uuid(),
                                  std::nullopt, cookies, true, page);
  ASSERT_TRUE(added.ok()) << core_error_message(added.error());
  const Uuid id = added->id;

  // Paused mid-body twice: once to resume in this run, once to resume
  // after a restart.
  for (std::size_t stalls = 1; stalls <= 2; ++stalls) {
    ASSERT_TRUE(other_.wait_for_stalls(stalls)) << seen(other_, "/real/movie.bin");
    ASSERT_TRUE(core->pause_download(id).ok());
    ASSERT_TRUE(wait_thread_end(id));
    other_.release_stalls();
    ASSERT_EQ(stored(id).status, DownloadStatus::Paused);
    if (stalls == 1) {
      ASSERT_TRUE(core->resume_download(id).ok());
    }
  }
  core_->shutdown();
  core_.reset();
  core = &start_engine();
  const std::size_t before_restart = other_.requests_to("/real/movie.bin").size();

  ASSERT_TRUE(core->resume_download(id).ok());
  ASSERT_TRUE(events_->wait_for_status(id, DownloadStatus::Completed)) << logs_.dump();
  EXPECT_EQ(file_sha256_hex(destination() / "movie.bin"), body.sha256_hex());
  EXPECT_GT(other_.requests_to("/real/movie.bin").size(), before_restart);
  expect_requests(server_, "/files/movie.bin", true);
  expect_requests(other_, "/real/movie.bin", false);
}

}  // namespace
}  // namespace velmora::testkit
