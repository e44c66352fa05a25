/*
 * Exercises the loopback test server from the client side: a server test registers resources,
 * fetches them with curl or raw socket bytes, and compares the answers and the server's own
 * request log with what was configured. Two further tests cover the generated bodies and digests
 * that serve as expected data. Each server test builds its own server, so no state carries over.
 * Where a fetch is meant to block, it runs on another thread, and the test waits for the reported
 * stall before it counts or releases anything.
 */
#include "tests/support/test_server.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/selftest/curl_fetch.hpp"
#include "tests/support/selftest/raw_client.hpp"

namespace velmora::testkit {
namespace {

using ::testing::ElementsAre;

TEST(TestBody, GeneratedBytesDependOnlyOnSeedAndOffset) {
  const Body big = Body::generated(1'000'003, 7);
  const Body small = Body::generated(100, 7);
  EXPECT_EQ(big.slice(0, 100), small.bytes());
  // Reads that start and end inside an 8-byte block agree with a whole read.
  const std::string whole = big.slice(0, 4096);
  // Offsets 1, 7 and 13 start inside a block, 8 and 1000 on a boundary; 29 bytes from any of them
  // also end inside one.
  for (const std::uint64_t offset : {1u, 7u, 8u, 13u, 1000u}) {
    SCOPED_TRACE(offset);
    EXPECT_EQ(big.slice(offset, 29), whole.substr(offset, 29));
  }
  EXPECT_NE(Body::generated(100, 8).bytes(), small.bytes());
  EXPECT_EQ(big.slice(1'000'000, 10).size(), 3u);
}

TEST(TestBody, Sha256OfRangesMatchesTheBytes) {
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const Body body = Body::generated(3'000'000, 1);
  // 2'500'000 bytes exceed the 1 MiB hashing buffer, so this range is hashed in three pieces, from
  // an offset that is not a multiple of 8.
  EXPECT_EQ(body.sha256_hex(12345, 2'500'000), sha256_hex(body.slice(12345, 2'500'000)));
  EXPECT_EQ(Body::text("abc").sha256_hex(), sha256_hex("abc"));
}

// One request and its expected answer. An empty range sends no Range header, an empty
// content_range means the answer must lack that header, and length serves as both body size and
// expected Content-Length.
struct RangeCase {
  const char* name;
  RangeSupport ranges;
  std::optional<std::string> range;
  long status;
  std::optional<std::string> content_range;
  std::uint64_t first;  // expected body: [first, first + length)
  std::uint64_t length;
};

TEST(TestServer, AnswersRangesAsConfigured) {
  const Body body = Body::generated(1000, 3);
  // Range ends are inclusive, so 100-199 is 100 bytes, and a suffix of 10 starts at 1000 - 10 =
  // 990. Position 1000 is one past the last byte, hence 416. A list of ranges is expected to get
  // the whole body with 200.
  const std::vector<RangeCase> cases = {
      {"closed range", RangeSupport::honoured, "bytes=100-199", 206, "bytes 100-199/1000", 100,
       100},
      {"open range", RangeSupport::honoured, "bytes=900-", 206, "bytes 900-999/1000", 900, 100},
      {"suffix", RangeSupport::honoured, "bytes=-10", 206, "bytes 990-999/1000", 990, 10},
      {"end past size", RangeSupport::honoured, "bytes=950-5000", 206, "bytes 950-999/1000", 950,
       50},
      {"single byte", RangeSupport::honoured, "bytes=0-0", 206, "bytes 0-0/1000", 0, 1},
      {"unknown total", RangeSupport::honoured_unknown_total, "bytes=10-19", 206, "bytes 10-19/*",
       10, 10},
      {"unsatisfiable", RangeSupport::honoured, "bytes=1000-", 416, "bytes */1000", 0, 0},
      {"ignored", RangeSupport::ignored, "bytes=100-199", 200, std::nullopt, 0, 1000},
      {"no range", RangeSupport::honoured, std::nullopt, 200, std::nullopt, 0, 1000},
      {"several ranges", RangeSupport::honoured, "bytes=0-1,5-6", 200, std::nullopt, 0, 1000},
  };
  TestServer server;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.serve("/r", {.body = body, .ranges = c.ranges});
    FetchOptions options;
    if (c.range) options.headers.push_back("Range: " + *c.range);
    const Fetched got = fetch(server.url("/r"), options);
    ASSERT_EQ(got.code, CURLE_OK);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.header("Content-Range"), c.content_range);
    EXPECT_EQ(got.header("Content-Length"), std::to_string(c.length));
    // Expected in every case, even where the range is ignored or refused, so a client under test
    // cannot learn from this header whether ranges work.
    EXPECT_EQ(got.header("Accept-Ranges"), "bytes");
    EXPECT_EQ(got.body, body.slice(c.first, c.length));
  }
}

TEST(TestServer, HeadMirrorsGetHeadersOrIsRefusedPerMethod) {
  TestServer server;
  server.serve("/plain",
               {.body = Body::text("hello"), .headers = {{"Content-Type", "text/plain"}}});
  // A resource whose HEAD fails while its GET works. The 405 sets its own framing as well, since
  // the check below expects no Content-Length on the refusal either.
  server.serve(
      "/no-head",
      {.body = Body::generated(5000),
       .framing = Framing::close_delimited,
       .accept_ranges = std::nullopt,
       .answers = {{.status = 405, .method = "HEAD", .framing = Framing::close_delimited}}});

  const Fetched head = fetch(server.url("/plain"), {.head = true});
  EXPECT_EQ(head.code, CURLE_OK);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("Content-Length"), "5");
  EXPECT_EQ(head.header("Content-Type"), "text/plain");
  EXPECT_EQ(head.body, "");

  const Fetched refused = fetch(server.url("/no-head"), {.head = true});
  EXPECT_EQ(refused.code, CURLE_OK);
  EXPECT_EQ(refused.status, 405);
  EXPECT_EQ(refused.header("Content-Length"), std::nullopt);
  const Fetched get = fetch(server.url("/no-head"));
  // Without Content-Length the end of the connection marks the end of the body, so curl reports
  // success here rather than a partial file.
  EXPECT_EQ(get.code, CURLE_OK);
  EXPECT_EQ(get.status, 200);
  EXPECT_EQ(get.header("Content-Length"), std::nullopt);
  EXPECT_EQ(get.header("Accept-Ranges"), std::nullopt);
  EXPECT_EQ(get.body, Body::generated(5000).bytes());

  EXPECT_EQ(fetch(server.url("/missing")).status, 404);
}

TEST(TestServer, StatusAnswersApplyToTheFirstRequestsOnly) {
  TestServer server;
  server.serve("/flaky", {.body = Body::text("ok"),
                          .answers = {{.status = 503, .method = "GET", .times = 2}}});
  std::vector<long> statuses;
  for (int i = 0; i < 3; ++i) statuses.push_back(fetch(server.url("/flaky")).status);
  EXPECT_THAT(statuses, ElementsAre(503, 503, 200));
  EXPECT_EQ(fetch(server.url("/flaky")).body, "ok");
}

TEST(TestServer, DropsTheFirstAttemptsThenServesTheWholeBody) {
  TestServer server;
  const Body body = Body::generated(100'000, 5);
  server.serve("/cut", {.body = body, .drop = Drop{.after_bytes = 40'000, .attempts = 2}});
  for (int attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE(attempt);
    const Fetched cut = fetch(server.url("/cut"));
    // curl reports this code when the connection ends before the announced length has arrived; the
    // bytes received up to then must still be the true prefix.
    EXPECT_EQ(cut.code, CURLE_PARTIAL_FILE);
    EXPECT_EQ(cut.body, body.slice(0, 40'000));
  }
  const Fetched whole = fetch(server.url("/cut"));
  EXPECT_EQ(whole.code, CURLE_OK);
  EXPECT_EQ(whole.body, body.bytes());
}

TEST(TestServer, FollowsARedirectChainOfRelativeAndAbsoluteLocations) {
  TestServer server;
  // Covers five redirect codes with root-relative, absolute and path-relative targets. From
  // /dir/hop3, "../hop4" climbs out of /dir/ and gives /hop4.
  server.redirect("/start", "/hop1", 301);
  server.redirect("/hop1", server.url("/dir/hop2"), 302);
  server.redirect("/dir/hop2", "hop3", 303);  // relative to /dir/
  server.redirect("/dir/hop3", "../hop4", 307);
  server.redirect("/hop4", "/file.bin", 308);
  server.serve("/file.bin", {.body = Body::text("payload")});

  const Fetched got = fetch(server.url("/start"), {.follow_redirects = true});
  EXPECT_EQ(got.code, CURLE_OK);
  EXPECT_EQ(got.body, "payload");
  EXPECT_EQ(got.effective_url, server.url("/file.bin"));
  std::vector<std::string> paths;
  for (const auto& request : server.requests()) paths.push_back(request.path());
  EXPECT_THAT(paths,
              ElementsAre("/start", "/hop1", "/dir/hop2", "/dir/hop3", "/hop4", "/file.bin"));
}

TEST(TestServer, FramesBodiesChunkedOrCloseDelimited) {
  TestServer server;
  const Body body = Body::generated(200'000, 9);
  server.serve("/chunked", {.body = body, .framing = Framing::chunked});
  server.serve("/closed", {.body = body, .framing = Framing::close_delimited});
  // The resource itself sets no body, so "busy" has to come from the answer, which carries its own
  // body and framing.
  server.serve("/busy",
               {.answers = {{.status = 503, .body = "busy", .framing = Framing::chunked}}});

  const Fetched chunked = fetch(server.url("/chunked"));
  EXPECT_EQ(chunked.code, CURLE_OK);
  EXPECT_EQ(chunked.header("Transfer-Encoding"), "chunked");
  EXPECT_EQ(chunked.header("Content-Length"), std::nullopt);
  EXPECT_EQ(chunked.body, body.bytes());

  const Fetched closed = fetch(server.url("/closed"));
  EXPECT_EQ(closed.code, CURLE_OK);
  EXPECT_EQ(closed.header("Connection"), "close");
  EXPECT_EQ(closed.body, body.bytes());

  const Fetched busy = fetch(server.url("/busy"));
  EXPECT_EQ(busy.code, CURLE_OK);
  EXPECT_EQ(busy.status, 503);
  EXPECT_EQ(busy.header("Transfer-Encoding"), "chunked");
  EXPECT_EQ(busy.body, "busy");
}

TEST(TestServer, ThrottledAndStalledBodiesArriveIntact) {
  TestServer server;
  const Body body = Body::generated(48 * 1024, 11);
  server.serve("/slow", {.body = body,
                         .framing = Framing::chunked,
                         .bytes_per_second = 512 * 1024,
                         .stall = Stall{.after_bytes = 1000}});
  // The fetch cannot finish until the stall is released, so it runs on its own thread and leaves
  // this one free to release it.
  auto pending = std::async(std::launch::async, [&] { return fetch(server.url("/slow")); });
  // Waiting here makes the count below reliable: without it the request might not have reached the
  // server yet.
  ASSERT_TRUE(server.wait_for_stalls(1));
  EXPECT_EQ(server.concurrent_requests(), 1u);
  server.release_stalls();
  const Fetched got = pending.get();
  EXPECT_EQ(got.code, CURLE_OK);
  EXPECT_EQ(got.body, body.bytes());
}

TEST(TestServer, RecordsRequestHeadersInOrderWithTheirWrittenNames) {
  TestServer server;
  server.serve("/h", {.body = Body::text("x")});
  fetch(server.url("/h?q=1"), {.headers = {"X-First: 1", "x-lower: two", "Cookie: a=b; c=d"}});
  ASSERT_TRUE(server.wait_for_requests(1));
  const RecordedRequest request = server.requests().at(0);
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, "/h?q=1");
  EXPECT_EQ(request.path(), "/h");
  EXPECT_THAT(request.header_names(),
              ElementsAre("Host", "Accept", "X-First", "x-lower", "Cookie"));
  EXPECT_EQ(request.header("X-LOWER"), "two");
  EXPECT_EQ(request.header("cookie"), "a=b; c=d");
  EXPECT_EQ(request.header("Range"), std::nullopt);
  // The request is found by its path although it was sent with a query.
  EXPECT_EQ(server.requests_to("/h").size(), 1u);
}

TEST(TestServer, KeepsConnectionsAliveUnlessTheResourceCloses) {
  TestServer server;
  server.serve("/a", {.body = Body::text("a")});
  server.serve("/closing", {.body = Body::text("c"), .close_connection = true});
  // One client object is kept for all four fetches so that its connection can be reused.
  CurlClient client;
  EXPECT_EQ(client.fetch(server.url("/a")).body, "a");
  EXPECT_EQ(client.fetch(server.url("/a")).body, "a");
  EXPECT_EQ(server.connections_accepted(), 1u);
  EXPECT_EQ(server.requests().at(1).on_connection, 2u);

  EXPECT_EQ(client.fetch(server.url("/closing")).body, "c");
  EXPECT_EQ(client.fetch(server.url("/closing")).body, "c");
  // Only the second /closing fetch needs a new connection: the first one still travels over the
  // open one, which closes after that answer.
  EXPECT_EQ(server.connections_accepted(), 2u);
}

TEST(TestServer, AnswersPipelinedRequestsInOrderAndClosesWhenAsked) {
  TestServer server;
  server.serve("/one", {.body = Body::text("1")});
  server.serve("/two", {.body = Body::text("22"), .accept_ranges = std::nullopt});
  RawClient client(server.port());
  ASSERT_TRUE(client.connected());
  // All three requests go out together, before any answer is read. The last asks for close, which
  // is what lets read_to_end() below finish.
  ASSERT_TRUE(
      client.send("GET /one HTTP/1.1\r\nHost: a\r\n\r\n"
                  "HEAD /two HTTP/1.1\r\nHost: a\r\n\r\n"
                  "GET /two HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n"));
  // Compared byte for byte, so header order and spelling count too. The HEAD answer announces 2
  // bytes but is followed directly by the next status line.
  EXPECT_EQ(client.read_to_end(),
            "HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\nContent-Length: 1\r\n\r\n1"
            "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n"
            "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n22");
  EXPECT_EQ(server.requests().at(2).on_connection, 3u);
}

TEST(TestServer, ChecksBasicAuthentication) {
  TestServer server;
  // The colon inside the password checks that credentials are split at the first colon only:
  // "ann:pw:1" is user ann with password pw:1.
  server.serve("/private", {.body = Body::text("secret"), .basic_auth = BasicAuth{"ann", "pw:1"}});
  const Fetched refused = fetch(server.url("/private"));
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(refused.header("WWW-Authenticate"), "Basic realm=\"velmora-test\"");
  EXPECT_EQ(fetch(server.url("/private"), {.user_password = "ann:wrong"}).status, 401);
  const Fetched allowed = fetch(server.url("/private"), {.user_password = "ann:pw:1"});
  EXPECT_EQ(allowed.status, 200);
  EXPECT_EQ(allowed.body, "secret");
}

TEST(TestServer, LiesInHeadersWhileSendingTheTrueBytes) {
  TestServer server;
  const Body body = Body::generated(1000, 2);
  // Announcing 2000 bytes for a body of 1000 makes curl report a partial file, though every real
  // byte arrived.
  server.serve("/short", {.body = body, .lies = {.content_length = 2000}});
  server.serve("/shifted", {.body = body, .lies = {.range_start = 0, .range_total = "5000"}});

  const Fetched short_body = fetch(server.url("/short"));
  EXPECT_EQ(short_body.code, CURLE_PARTIAL_FILE);
  EXPECT_EQ(short_body.body, body.bytes());

  const Fetched shifted = fetch(server.url("/shifted"), {.headers = {"Range: bytes=100-199"}});
  EXPECT_EQ(shifted.status, 206);
  // The false start 0 keeps the true length of 100, giving 0-99, while the body still holds bytes
  // 100 to 199.
  EXPECT_EQ(shifted.header("Content-Range"), "bytes 0-99/5000");
  EXPECT_EQ(shifted.body, body.slice(100, 100));
}

TEST(TestServer, ServesTheReplacedResourceAfterAChange) {
  TestServer server;
  server.serve("/v", {.body = Body::text("first")});
  EXPECT_EQ(fetch(server.url("/v")).body, "first");
  server.modify("/v", [](Resource& r) { r.body = Body::text("second, longer"); });
  const Fetched changed = fetch(server.url("/v"));
  EXPECT_EQ(changed.body, "second, longer");
  EXPECT_EQ(changed.header("Content-Length"), "14");
}

TEST(TestServer, CountsConcurrentRequestsAndStopsWhileTheyStall) {
  // Held by pointer so that the server can be destroyed in the middle of the test while both
  // fetches are still open.
  auto server = std::make_unique<TestServer>();
  server->serve("/hang", {.body = Body::generated(10'000), .stall = Stall{.after_bytes = 10}});
  server->serve("/hold", {.body = Body::text("late"), .hold_headers = HeaderHold{}});
  // The URL is computed before the thread starts and kept in the lambda, because the fetch may
  // outlive the server object.
  auto first = std::async(std::launch::async, [url = server->url("/hang")] { return fetch(url); });
  auto second = std::async(std::launch::async, [url = server->url("/hold")] { return fetch(url); });
  // A response held before its headers counts as a stall too, so /hang and /hold together make 2.
  ASSERT_TRUE(server->wait_for_stalls(2));
  EXPECT_EQ(server->concurrent_requests(), 2u);
  EXPECT_EQ(server->max_concurrent_requests(), 2u);
  server.reset();  // must not wait for the stalls to end
  // The exact code is left open, since the two clients are cut off at different points: one inside
  // the body, one before its headers.
  EXPECT_NE(first.get().code, CURLE_OK);
  EXPECT_NE(second.get().code, CURLE_OK);
}

TEST(TestServer, NoticesAClientThatLeavesDuringAStall) {
  TestServer server;
  server.serve("/hang", {.body = Body::generated(1000), .stall = Stall{.after_bytes = 10}});
  {
    RawClient client(server.port());
    ASSERT_TRUE(client.send("GET /hang HTTP/1.1\r\nHost: a\r\n\r\n"));
    ASSERT_TRUE(server.wait_for_stalls(1));
    EXPECT_EQ(server.concurrent_requests(), 1u);
  }
  // The stall is not released here, so the server becomes idle only if it notices the closed
  // connection by itself.
  EXPECT_TRUE(server.wait_until_idle());
}

}  // namespace
}  // namespace velmora::testkit
