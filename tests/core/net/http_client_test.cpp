/*
 * Drives the HTTP client against a loopback server and checks both the answer it returns and the
 * requests the server recorded. Small helpers build the settings, the client and a request whose
 * body is collected, and the fixture clears the proxy variables first so that no outside proxy
 * takes the traffic. A derived fixture adds a recording proxy, to tell direct requests from
 * forwarded ones. The tests at the end call the proxy choice and header parsing functions
 * directly, without a server. A replacement for sigaction counts changes to one signal for the
 * whole process, so its counter is read as a difference.
 */
#include "core/net/http_client.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <latch>
#include <map>
#include <thread>

#include <fmt/format.h>

#include "tests/support/test_proxy.hpp"
#include "tests/support/test_server.hpp"
#include "types/settings.hpp"

namespace {
// Atomic because sigaction may be called from several threads at once. It is never reset, so a
// test takes its value before and after the work it measures.
std::atomic<int> sigpipe_action_changes{0};
}  // namespace

// libcurl reaches sigaction through the dynamic linker, so this definition
// stands in for libc's in this binary and counts who changes SIGPIPE's action.
extern "C" int sigaction(int signal, const struct sigaction* action,
                         struct sigaction* old) noexcept {
  using Real = int (*)(int, const struct sigaction*, struct sigaction*);
  // RTLD_NEXT looks for the symbol after this binary in the search order, which finds libc's
  // function; a plain lookup would find this definition again and recurse. The static keeps the
  // lookup to one, on the first call.
  static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "sigaction"));
  // A null action only asks for the current one and changes nothing, so it is not counted.
  if (signal == SIGPIPE && action != nullptr) ++sigpipe_action_changes;
  return real(signal, action, old);
}

namespace velmora {
namespace {

using testkit::Body;
using testkit::Resource;
using testkit::StatusAnswer;
using testkit::TestProxy;
using testkit::TestServer;

// Clears every proxy variable for the test's duration and puts the old
// values back afterwards, so the tests neither depend on nor leak into the
// environment they run in.
class ProxyEnvironment {
 public:
  // Copies each value into a string before unsetting it, since the pointer from getenv does not
  // outlast the change. A name that was not set gets no entry in the map, which is how the
  // destructor tells unset from empty.
  ProxyEnvironment() {
    for (const char* name : kNames) {
      if (const char* value = std::getenv(name)) saved_[name] = value;
      unsetenv(name);
    }
  }
  // Puts back saved values and removes the names that had none, so a variable added through set()
  // also disappears. Instances may nest: the inner one saves what the outer scope had set and
  // restores it first.
  ~ProxyEnvironment() {
    for (const char* name : kNames) {
      if (auto it = saved_.find(name); it != saved_.end()) {
        setenv(name, it->second.c_str(), 1);
      } else {
        unsetenv(name);
      }
    }
  }
  // A copy would restore the same variables a second time, at a moment nobody chose.
  ProxyEnvironment(const ProxyEnvironment&) = delete;
  ProxyEnvironment& operator=(const ProxyEnvironment&) = delete;

  // Only names listed in kNames are undone at the end; setting any other name here would leak into
  // later tests.
  void set(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

 private:
  // Both spellings are listed because the client reads either one, so clearing a single spelling
  // would leave the other in force.
  static constexpr const char* kNames[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                           "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
  std::map<std::string, std::string> saved_;
};

// The mode is passed on as plain text, which lets a test give a spelling the client does not
// recognise.
ProxySettings proxy_mode(std::string mode) {
  ProxySettings settings;
  settings.mode = std::move(mode);
  return settings;
}

// An address left out stays absent, which differs from an empty one: an absent address leaves that
// scheme to the environment's proxies.
ProxySettings manual_proxy(std::optional<std::string> http, std::optional<std::string> https = {}) {
  ProxySettings settings = proxy_mode("manual");
  settings.http_proxy = std::move(http);
  settings.https_proxy = std::move(https);
  return settings;
}

// Uses EXPECT because the ASSERT macros return without a value and so work only in functions that
// return void. The error text is read only on failure, as a successful result holds none.
HttpClient engine_client(const std::optional<ProxySettings>& proxy = std::nullopt) {
  auto client = build_http_client(proxy);
  EXPECT_TRUE(client.ok()) << (client.ok() ? "" : core_error_message(client.error()));
  return std::move(client).value();
}

// The body limit is what makes the client collect the body: with neither a limit nor a sink, the
// transfer stops at the headers.
HttpRequest get(std::string url) {
  HttpRequest request;
  request.url = std::move(url);
  request.body_limit = 16 * 1024 * 1024;
  return request;
}

class HttpClientTest : public ::testing::Test {
 protected:
  // Declared before the server, so it is built first and destroyed last: the variables stay
  // cleared for as long as the server runs.
  ProxyEnvironment environment_;
  TestServer server_;
};

TEST_F(HttpClientTest, SendsOnlyTheBrowserUserAgentAndAcceptHeaders) {
  server_.serve("/file", {.body = Body::text("hello")});
  const auto response = engine_client().perform(get(server_.url("/file")));
  ASSERT_TRUE(response.ok()) << response.error().message;
  EXPECT_EQ(response->status, 200u);
  EXPECT_EQ(response->body, "hello");

  const auto request = server_.requests().at(0);
  // Compares the full list in order, so any header the HTTP library adds by itself, such as
  // Accept-Encoding, fails the test.
  EXPECT_EQ(request.header_names(), (std::vector<std::string>{"Host", "User-Agent", "Accept"}));
  EXPECT_EQ(request.header("User-Agent"), std::string(kDefaultUserAgent));
  // The comparison above follows the constant wherever it goes; this length makes an edit to the
  // constant itself show up.
  EXPECT_EQ(kDefaultUserAgent.size(), 117u);
  EXPECT_EQ(request.header("Accept"), "*/*");
  EXPECT_EQ(request.version, 11u);
}

TEST_F(HttpClientTest, HeadRequestsReadHeadersOfTheAnswer) {
  server_.serve("/file", {.body = Body::generated(5000), .headers = {{"Content-Type", "a/b"}}});
  HttpRequest head;
  head.method = HttpMethod::head;
  head.url = server_.url("/file");
  const auto response = engine_client().perform(head);
  ASSERT_TRUE(response.ok()) << response.error().message;
  EXPECT_EQ(server_.requests().at(0).method, "HEAD");
  EXPECT_EQ(response->headers.number("content-length"), 5000u);
  EXPECT_EQ(response->headers.text("CONTENT-TYPE"), "a/b");
  EXPECT_EQ(response->headers.text("Accept-Ranges"), "bytes");
  // A HEAD answer has no body to refuse, so the transfer counts as complete. A GET with neither
  // sink nor limit would report a stop at the headers instead.
  EXPECT_EQ(response->stopped, HttpStop::none);
}

TEST_F(HttpClientTest, FollowsTenRedirectsAndRefusesTheEleventh) {
  // Builds the chain /r0 to /r1 and so on up to /r10 to /r11. Starting at /r1 takes ten redirects
  // to reach /r11, and starting at /r0 takes eleven.
  for (int i = 0; i <= 10; ++i) {
    server_.redirect(fmt::format("/r{}", i), fmt::format("/r{}", i + 1));
  }
  server_.serve("/r11", {.body = Body::text("end")});
  const HttpClient client = engine_client();

  const auto ten = client.perform(get(server_.url("/r1")));
  ASSERT_TRUE(ten.ok()) << ten.error().message;
  EXPECT_EQ(ten->status, 200u);
  EXPECT_EQ(ten->url, server_.url("/r11"));
  EXPECT_EQ(ten->body, "end");

  const auto eleven = client.perform(get(server_.url("/r0")));
  ASSERT_FALSE(eleven.ok());
  EXPECT_EQ(eleven.error().message, "Maximum (10) redirects followed");
  // The one request comes from the first walk; the refused walk must stop before it asks for /r11
  // again.
  EXPECT_TRUE(server_.requests_to("/r11").size() == 1) << "the eleventh target is never asked";
}

TEST_F(HttpClientTest, KeepsOnlyTheHeadersOfTheFinalAnswer) {
  // The redirect carries a header the final answer lacks, so headers gathered over the whole chain
  // instead of the last answer would show up in the checks.
  server_.serve("/hop", {.answers = {StatusAnswer{
                             .status = 301, .headers = {{"Location", "/final"}, {"X-Hop", "1"}}}}});
  server_.serve("/final", {.body = Body::text("x"), .headers = {{"X-Final", "1"}}});
  const auto response = engine_client().perform(get(server_.url("/hop")));
  ASSERT_TRUE(response.ok()) << response.error().message;
  EXPECT_EQ(response->url, server_.url("/final"));
  EXPECT_FALSE(response->headers.raw("X-Hop"));
  EXPECT_FALSE(response->headers.raw("Location"));
  EXPECT_EQ(response->headers.text("X-Final"), "1");
}

TEST_F(HttpClientTest, IdentityGoesOnlyToTheFirstOrigin) {
  server_.serve("/landing", {.body = Body::text("ok")});
  server_.redirect("/stay", "/landing");
  // The same port under another host name is another origin, so a single server can play both the
  // first site and the foreign one.
  server_.redirect("/away", fmt::format("http://localhost:{}/landing", server_.port()));

  struct Case {
    const char* path;
    bool identity_kept;
  };
  for (const Case& c : {Case{"/stay", true}, Case{"/away", false}}) {
    SCOPED_TRACE(c.path);
    server_.clear_requests();
    HttpRequest request = get(server_.url(c.path));
    // The Referer is already a bare origin with a slash, so cutting it changes nothing and it is
    // expected in full on both hops, unlike the cookie and the login.
    request.headers = {{"Cookie", "session=1"}, {"Referer", "http://page.example/"}};
    request.credentials = BasicCredentials{"user", "secret"};
    const auto response = engine_client().perform(request);
    ASSERT_TRUE(response.ok()) << response.error().message;
    EXPECT_EQ(response->body, "ok");

    const auto requests = server_.requests();
    // One request for the redirect and one for its target; the checks by index below rely on this
    // count.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("Cookie"), "session=1");
    // The encoded part is the Base64 form of "user:secret".
    EXPECT_EQ(requests[0].header("Authorization"), "Basic dXNlcjpzZWNyZXQ=");
    EXPECT_EQ(requests[1].header("Cookie").has_value(), c.identity_kept);
    EXPECT_EQ(requests[1].header("Authorization").has_value(), c.identity_kept);
    EXPECT_EQ(requests[1].header("Referer"), "http://page.example/");
  }
}

// A request for a download may start where an earlier redirect led (a
// segment asks the final address): the page's cookies, the site's login and
// the whole page address go only to the download's own origin, on every hop.
TEST_F(HttpClientTest, ThePagesIdentityGoesOnlyToTheDownloadsOrigin) {
  const std::string elsewhere = fmt::format("http://localhost:{}", server_.port());
  server_.serve("/landing", {.body = Body::text("ok")});
  server_.redirect("/home", "/landing");
  server_.redirect("/away", elsewhere + "/landing");
  // Leads from the foreign origin back to the download's own. The cookie and login are expected
  // again there, so the decision must be made for each hop and not be lost for good once the chain
  // has left.
  server_.redirect("/back", server_.url("/landing"));
  const std::string page = "http://page.example/watch?session=SECRET-TOKEN-123";
  // Only the origin of the first address matters: /file.bin is never served or asked for in this
  // test.
  const PageContext context{server_.url("/file.bin"), "sid=COOKIE-XYZ", page};

  struct Hop {
    bool at_origin;
  };
  struct Case {
    const char* name;
    std::string url;
    // One entry for each expected request, in order, so its length also fixes how many hops the
    // chain takes.
    std::vector<Hop> hops;
  };
  const Case cases[] = {
      {"at the origin", server_.url("/landing"), {{true}}},
      {"redirected within it", server_.url("/home"), {{true}, {true}}},
      {"redirected away", server_.url("/away"), {{true}, {false}}},
      {"started elsewhere", elsewhere + "/landing", {{false}}},
      {"started elsewhere, led back", elsewhere + "/back", {{false}, {true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.clear_requests();
    HttpRequest request = get(c.url);
    request.page = context;
    request.credentials = BasicCredentials{"user", "secret"};
    const auto response = engine_client().perform(request);
    ASSERT_TRUE(response.ok()) << response.error().message;
    EXPECT_EQ(response->body, "ok");

    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), c.hops.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
      SCOPED_TRACE(requests[i].target);
      const bool at_origin = c.hops[i].at_origin;
      EXPECT_EQ(requests[i].header("Cookie"),
                at_origin ? std::optional<std::string>("sid=COOKIE-XYZ") : std::nullopt);
      EXPECT_EQ(requests[i].header("Authorization").has_value(), at_origin);
      // Away from the origin the page address shrinks to scheme, host and slash, which drops the
      // path and the session token in its query.
      EXPECT_EQ(requests[i].header("Referer"), at_origin ? page : "http://page.example/");
    }
  }
}

// Raw headers given without a page follow the same rules, with the address
// first requested as the download's.
TEST_F(HttpClientTest, ARawRefererIsCutWhereARedirectLeavesTheOrigin) {
  server_.serve("/landing", {.body = Body::text("ok")});
  server_.redirect("/away", fmt::format("http://localhost:{}/landing", server_.port()));
  HttpRequest request = get(server_.url("/away"));
  // The second header is not tied to the page's identity, so it must survive the change of origin
  // that cuts the Referer.
  request.headers = {{"Referer", "http://page.example/a?b=c"}, {"X-Other", "kept"}};
  ASSERT_TRUE(engine_client().perform(request).ok());
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("Referer"), "http://page.example/a?b=c");
  EXPECT_EQ(requests[1].header("Referer"), "http://page.example/");
  EXPECT_EQ(requests[1].header("X-Other"), "kept");

  // From an https page to an http address: no Referer at all, at the
  // download's own origin either.
  server_.clear_requests();
  request.headers = {{"Referer", "https://page.example/a?b=c"}};
  ASSERT_TRUE(engine_client().perform(request).ok());
  // Covers both requests, the one to the first origin and the one after the redirect, since the
  // earlier records were cleared.
  for (const auto& sent : server_.requests()) EXPECT_EQ(sent.header("Referer"), std::nullopt);
}

TEST_F(HttpClientTest, SendsBasicCredentialsEvenWhenEmpty) {
  server_.serve("/secret", {.body = Body::text("in"), .basic_auth = testkit::BasicAuth{"", ""}});
  HttpRequest request = get(server_.url("/secret"));
  // Credentials that are present but empty are still sent; only an absent value means no login.
  request.credentials = BasicCredentials{"", ""};
  const auto response = engine_client().perform(request);
  ASSERT_TRUE(response.ok()) << response.error().message;
  EXPECT_EQ(response->status, 200u);
  // "Og==" is the Base64 form of a lone colon, an empty name and an empty password.
  EXPECT_EQ(server_.requests().at(0).header("Authorization"), "Basic Og==");
}

TEST_F(HttpClientTest, RefusesOtherSchemesWithoutSendingAnything) {
  const std::string port = std::to_string(server_.port());
  server_.redirect("/to-file", "file:///etc/passwd");
  const HttpClient client = engine_client();
  // The gopher and ftp addresses point at the test server's own port, so that a request sent in
  // spite of the scheme has somewhere to be counted.
  for (const std::string& url :
       std::vector<std::string>{"file:///etc/passwd", "gopher://127.0.0.1:" + port + "/",
                                "ftp://127.0.0.1:" + port + "/", "not a url"}) {
    SCOPED_TRACE(url);
    const auto response = client.perform(get(url));
    EXPECT_FALSE(response.ok());
  }
  EXPECT_EQ(server_.request_count(), 0u);

  const auto redirected = client.perform(get(server_.url("/to-file")));
  ASSERT_FALSE(redirected.ok());
  EXPECT_NE(redirected.error().message.find("file"), std::string::npos);
  // The one request is the redirect itself. Its target is refused although the address first asked
  // for was plain http, so the scheme must be checked on redirects too.
  EXPECT_EQ(server_.request_count(), 1u);
}

TEST_F(HttpClientTest, RefusesControlBytesInHeaderValuesBeforeSending) {
  server_.serve("/file", {.body = Body::text("x")});
  const HttpClient client = engine_client();
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"Cookie", "a=1\r\nX-Injected: 1"},
      {"Cookie", "a=\x01"},
      {"Cookie", std::string("a=1\0b", 5)},
      {"Referer", "http://page.example/\x7f"},
      // A tab passes HTTP's grammar but no URL or cookie holds one, and
      // the roads in refuse it: one rule for both.
      {"Cookie", "a=1;\tb=2"},
      {"Cookie", "a=b\tX: 1"},
  };
  for (const auto& header : refused) {
    // Each row gets a fresh request with a single header, so a refusal can only come from that
    // value.
    HttpRequest request = get(server_.url("/file"));
    request.headers = {header};
    const auto response = client.perform(request);
    EXPECT_FALSE(response.ok()) << header.first;
    if (!response.ok()) {
      EXPECT_EQ(network_error(response.error()).kind, CoreErrorKind::NetworkError);
    }
  }
  // A page value is refused as given, even where the hop would leave it out.
  const std::string elsewhere = fmt::format("http://localhost:{}/file", server_.port());
  for (const PageContext& page :
       {PageContext{server_.url("/origin"), "a=1\r\nX-Injected: 1", std::nullopt},
        PageContext{server_.url("/origin"), std::nullopt, "http://page.example/\nX: 1"},
        PageContext{server_.url("/origin"), std::nullopt, std::string("javascript:\0", 12)}}) {
    HttpRequest request = get(elsewhere);
    request.page = page;
    const auto response = client.perform(request);
    EXPECT_FALSE(response.ok());
    if (!response.ok()) {
      EXPECT_NE(response.error().message.find("control character"), std::string::npos);
    }
  }
  // All nine attempts, six raw headers and three page values, end before a request reaches the
  // server. That also makes the printable request below the first one recorded.
  EXPECT_EQ(server_.request_count(), 0u);

  // Printable text, a space and non-ASCII included, goes out as given.
  HttpRequest printable = get(server_.url("/file"));
  printable.headers = {{"Cookie", "a=1; b=\"x y\"; c=\xC3\xA9"}};
  ASSERT_TRUE(client.perform(printable).ok());
  EXPECT_EQ(server_.requests().at(0).header("Cookie"), "a=1; b=\"x y\"; c=\xC3\xA9");
}

TEST_F(HttpClientTest, SendsAnEmptyCookieAsAnEmptyHeader) {
  server_.serve("/file", {.body = Body::text("x")});
  HttpRequest request = get(server_.url("/file"));
  // libcurl reads a header line with nothing after the colon as an order to leave that header out,
  // so an empty value needs its own form to be sent at all.
  request.headers = {{"Cookie", ""}};
  ASSERT_TRUE(engine_client().perform(request).ok());
  const auto recorded = server_.requests().at(0);
  // Checks the count as well as the value, since a missing header and one sent twice would both be
  // wrong.
  EXPECT_EQ(recorded.header_count("Cookie"), 1u);
  EXPECT_EQ(recorded.header("Cookie"), "");
}

TEST_F(HttpClientTest, StreamsTheBodyInOrder) {
  const Body body = Body::generated(3'000'000, 7);
  server_.serve("/big", {.body = body, .framing = testkit::Framing::chunked});
  std::string received;
  HttpRequest request;
  request.url = server_.url("/big");
  request.timeout = TimeoutRule::stall;
  // Returning true lets the transfer go on. The view is valid only during the call, so the bytes
  // are copied out.
  request.on_body = [&](std::span<const std::byte> chunk) {
    received.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    return true;
  };
  const auto response = engine_client().perform(request);
  ASSERT_TRUE(response.ok()) << response.error().message;
  EXPECT_EQ(response->stopped, HttpStop::none);
  // With a sink set the body goes there and is not collected a second time in the response.
  EXPECT_TRUE(response->body.empty());
  EXPECT_EQ(testkit::sha256_hex(received), body.sha256_hex());
}

TEST_F(HttpClientTest, AbortStopsATransferThatIsWaitingForData) {
  const Body body = Body::generated(1'000'000);
  // The server pauses after 65536 of the 1,000,000 bytes, which leaves the client waiting with no
  // data coming in.
  server_.serve("/stalls", {.body = body, .stall = testkit::Stall{.after_bytes = 65536}});
  std::atomic<bool> cancelled{false};
  std::string received;
  HttpRequest request;
  request.url = server_.url("/stalls");
  request.timeout = TimeoutRule::stall;
  // Must be asked even while nothing arrives; a check made only when a chunk comes in would never
  // see the flag here. The flag is atomic because the test thread sets it and the transfer reads
  // it.
  request.should_stop = [&] { return cancelled.load(); };
  request.on_body = [&](std::span<const std::byte> chunk) {
    received.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    return true;
  };

  // Filled by the transfer thread and read only after the join, so it needs no lock.
  std::optional<Result<HttpResponse, HttpError>> outcome;
  std::thread transfer([&] { outcome.emplace(engine_client().perform(request)); });
  // Waiting for the pause puts the cancel in the middle of the transfer instead of before its
  // start.
  ASSERT_TRUE(server_.wait_for_stalls(1));
  cancelled = true;
  transfer.join();

  ASSERT_TRUE(outcome->ok()) << outcome->error().message;
  EXPECT_EQ(outcome->value().stopped, HttpStop::by_abort);
  EXPECT_EQ(outcome->value().status, 200u);
  EXPECT_LE(received.size(), 65536u);
  // The client may stop before reading everything the server sent, so the length is open, but what
  // did arrive must be an unbroken start of the body.
  EXPECT_EQ(received, body.slice(0, received.size()));
}

TEST_F(HttpClientTest, SinkAndHeadCallbacksStopTheTransfer) {
  server_.serve("/big", {.body = Body::generated(2'000'000)});
  const HttpClient client = engine_client();

  HttpRequest by_sink;
  by_sink.url = server_.url("/big");
  std::size_t chunks = 0;
  // True for the first chunk and false for the second. The count staying at 2 shows that the sink
  // is not called again after it refuses.
  by_sink.on_body = [&](std::span<const std::byte>) { return ++chunks < 2; };
  const auto sunk = client.perform(by_sink);
  ASSERT_TRUE(sunk.ok()) << sunk.error().message;
  EXPECT_EQ(sunk->stopped, HttpStop::by_sink);
  EXPECT_EQ(chunks, 2u);

  HttpRequest by_head;
  by_head.url = server_.url("/missing");
  bool body_seen = false;
  // Integer division keeps the class of the status: 204 gives 2 and goes on, 404 gives 4 and
  // stops.
  by_head.on_head = [](const HttpResponse& head) { return head.status / 100 == 2; };
  // The assignment both records the call and returns true, so a body that wrongly got through
  // would not be stopped by the sink itself.
  by_head.on_body = [&](std::span<const std::byte>) { return body_seen = true; };
  const auto refused = client.perform(by_head);
  ASSERT_TRUE(refused.ok()) << refused.error().message;
  EXPECT_EQ(refused->status, 404u);
  EXPECT_EQ(refused->stopped, HttpStop::at_head);
  EXPECT_FALSE(body_seen);

  // Without a sink and without a body limit the body is not wanted at all.
  const auto headers_only = client.perform(HttpRequest{.url = server_.url("/big")});
  ASSERT_TRUE(headers_only.ok());
  EXPECT_EQ(headers_only->stopped, HttpStop::at_head);
  // The length is known from the headers although no body was read, which lets a caller learn a
  // file's size with a plain GET.
  EXPECT_EQ(headers_only->headers.number("Content-Length"), 2'000'000u);
}

TEST_F(HttpClientTest, CollectedBodyIsBounded) {
  server_.serve("/small", {.body = Body::text(std::string(500, 'a'))});
  server_.serve("/large", {.body = Body::text(std::string(2000, 'b'))});
  const HttpClient client = engine_client();
  // 500 bytes fit within the limit of 1000, and the 2000 of the other resource do not.
  HttpRequest small{.url = server_.url("/small"), .body_limit = 1000};
  const auto fits = client.perform(small);
  ASSERT_TRUE(fits.ok());
  EXPECT_EQ(fits->body, std::string(500, 'a'));
  HttpRequest large{.url = server_.url("/large"), .body_limit = 1000};
  // Going over the limit is an error, not a shortened body, so a caller cannot take a cut text for
  // a whole one.
  EXPECT_FALSE(client.perform(large).ok());
}

// Huge headers are the server's fault, not the network's or the memory's:
// one header line of 1 MiB, or many lines that add up, say so.
TEST_F(HttpClientTest, HeadersTooLargeAreReportedAsSuch) {
  testkit::HeaderList many;
  // Each line is far below 256 KiB (262,144 bytes), but the values add up to 400,000, so the limit
  // has to cover the sum of the lines.
  for (int i = 0; i < 400; ++i)
    many.emplace_back(fmt::format("X-Filler-{}", i), std::string(1000, 'f'));
  const std::vector<std::pair<const char*, testkit::HeaderList>> cases = {
      {"one line of 1 MiB", {{"X-Huge", std::string(1024 * 1024, 'h')}}},
      {"400 lines of 1000 bytes", many},
  };
  const HttpClient client = engine_client();
  for (const auto& [name, headers] : cases) {
    SCOPED_TRACE(name);
    // Replaces what the path served for the row before, so both rows use one address and one
    // client.
    server_.serve("/huge", {.body = Body::text("x"), .headers = headers});
    const auto answer = client.perform(HttpRequest{.url = server_.url("/huge"), .body_limit = 10});
    ASSERT_FALSE(answer.ok());
    // The flag sets this failure apart from a connection that broke; with it, the error below
    // becomes a bad response instead of a network error.
    EXPECT_TRUE(answer.error().headers_too_large) << answer.error().message;
    const CoreError error = network_error(answer.error());
    EXPECT_EQ(error.kind, CoreErrorKind::BadResponse);
    EXPECT_EQ(core_error_message(error),
              "The server's answer cannot be used: its headers were too large (the limit is 256 "
              "KiB)");
  }
}

TEST_F(HttpClientTest, WholeRequestLimitEndsABodyThatKeepsFlowing) {
  // At 20,000 bytes a second the body would take 10 seconds, well over the limit of 300 ms, while
  // data keeps coming and a stall rule would have nothing to object to.
  server_.serve("/slow", {.body = Body::generated(200'000), .bytes_per_second = 20'000});
  // Built from a configuration directly, not through engine_client, because the limits have to be
  // set before the client is created.
  HttpClientConfig config = add_default_user_agent({});
  config.request_timeout = std::chrono::milliseconds(300);
  auto client = HttpClient::create(config);
  ASSERT_TRUE(client.ok());
  const auto response = client->perform(get(server_.url("/slow")));
  ASSERT_FALSE(response.ok());
  EXPECT_TRUE(response.error().timed_out) << response.error().message;
}

TEST_F(HttpClientTest, StallRuleEndsATransferThatStopsReceiving) {
  server_.serve("/stalls",
                {.body = Body::generated(100'000), .stall = testkit::Stall{.after_bytes = 0}});
  HttpClientConfig config = add_default_user_agent({});
  // An hour puts the limit on the whole request out of reach, so only the stall limit of one
  // second can end the transfer.
  config.request_timeout = std::chrono::hours(1);
  config.stall_timeout = std::chrono::seconds(1);
  auto client = HttpClient::create(config);
  ASSERT_TRUE(client.ok());
  HttpRequest request = get(server_.url("/stalls"));
  request.timeout = TimeoutRule::stall;
  const auto response = client->perform(request);
  ASSERT_FALSE(response.ok());
  EXPECT_TRUE(response.error().timed_out) << response.error().message;
}

TEST_F(HttpClientTest, ClosedPortIsANetworkError) {
  TestServer gone;
  // The address is taken while the server is up, because its port is what the request must find
  // closed afterwards.
  const std::string url = gone.url("/file");
  gone.stop();
  const auto response = engine_client().perform(get(url));
  ASSERT_FALSE(response.ok());
  // The conversion adds its prefix and keeps the client's own text unchanged.
  EXPECT_EQ(core_error_message(network_error(response.error())),
            "Network error: " + response.error().message);
}

TEST_F(HttpClientTest, ServesManyThreadsAtOnce) {
  const Body body = Body::generated(300'000, 3);
  server_.serve("/file", {.body = body});
  const HttpClient client = engine_client();
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // Each thread works on its own copy of the client, while the server and the counter are shared
    // by reference.
    threads.emplace_back([&, copy = client] {
      for (int i = 0; i < 5; ++i) {
        const auto response = copy.perform(get(server_.url("/file")));
        if (response.ok() && testkit::sha256_hex(response->body) == body.sha256_hex()) ++good;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Eight threads with five requests each. An answer counts only if its hash matches, so bytes
  // mixed up between transfers would lower the number.
  EXPECT_EQ(good.load(), 40);
  // Opening a new connection for each request would give exactly 40, so any lower number shows
  // reuse. The exact figure depends on how the threads happen to run.
  EXPECT_LT(server_.connections_accepted(), 40u) << "idle connections are reused";
}

// Every SIGPIPE action set makes the kernel visit each thread of the
// process under one lock: with thousands of segment threads ending together,
// handles closed that way cost seconds. Closing spare handles and the
// client's own must not touch it.
TEST_F(HttpClientTest, ClosingHandlesLeavesTheSignalActionsAlone) {
  server_.serve("/file", {.body = Body::text("hello")});
  constexpr int kRequests = 16;  // twice the idle handles kept
  const int before = sigpipe_action_changes.load();
  {
    // Lives in an inner block so that it is destroyed, and its idle handles closed with it, before
    // the counter is read again.
    const HttpClient client = engine_client();
    // Holds each request at its headers until all sixteen are there, so sixteen handles are in use
    // at once. When they come back only half can be kept idle, and the rest must be closed. The
    // count must equal the number of threads, or the wait never ends.
    std::latch all_leased(kRequests);
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kRequests; ++t) {
      threads.emplace_back([&, copy = client] {
        HttpRequest request = get(server_.url("/file"));
        request.on_head = [&](const HttpResponse&) {
          all_leased.arrive_and_wait();
          return true;
        };
        if (copy.perform(request).ok()) ++good;
      });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(good.load(), kRequests);
  }
  EXPECT_EQ(sigpipe_action_changes.load() - before, 0);
}

// Proxies -----------------------------------------------------------------

class HttpClientProxyTest : public HttpClientTest {
 protected:
  // The body names the origin, so a proxy test can tell a forwarded answer from one the proxy made
  // up.
  void SetUp() override { server_.serve("/file", {.body = Body::text("origin")}); }
  // Listens on its own port and records what passes through it; its request count shows whether a
  // request took the proxy or went direct.
  TestProxy proxy_;
};

TEST_F(HttpClientProxyTest, EnvironmentProxiesApplyInEitherCase) {
  for (const char* variable : {"http_proxy", "HTTP_PROXY", "all_proxy"}) {
    SCOPED_TRACE(variable);
    // A fresh scope for each round removes the variable of the round before, which would otherwise
    // still be able to route the request.
    ProxyEnvironment scoped;
    scoped.set(variable, proxy_.url());
    // The proxy lives as long as the test and its count keeps growing, so each round compares
    // against the value it started from.
    const std::size_t before = proxy_.request_count();
    // libcurl on its own ignores the upper-case HTTP_PROXY, so that round passes only if the
    // client reads the variable itself and hands the address on.
    const auto response = engine_client(proxy_mode("system")).perform(get(server_.url("/file")));
    ASSERT_TRUE(response.ok()) << response.error().message;
    EXPECT_EQ(response->body, "origin");
    EXPECT_EQ(proxy_.request_count(), before + 1);
  }
}

TEST_F(HttpClientProxyTest, ModeNoneIgnoresTheEnvironment) {
  // Both spellings are set, since a client that switched off only one of them would still reach
  // the proxy through the other.
  environment_.set("http_proxy", proxy_.url());
  environment_.set("HTTP_PROXY", proxy_.url());
  const auto response = engine_client(proxy_mode("none")).perform(get(server_.url("/file")));
  ASSERT_TRUE(response.ok()) << response.error().message;
  EXPECT_EQ(response->body, "origin");
  EXPECT_EQ(proxy_.request_count(), 0u);
  // Together with the zero above, this shows that the request went straight to the server and was
  // not merely missed by the proxy's count.
  EXPECT_EQ(server_.request_count(), 1u);

  // Modes are compared exactly: "None" means the environment.
  const auto capital = engine_client(proxy_mode("None")).perform(get(server_.url("/file")));
  ASSERT_TRUE(capital.ok());
  EXPECT_EQ(proxy_.request_count(), 1u);
}

TEST_F(HttpClientProxyTest, ManualProxyCarriesBasicAuthenticationWhenBothPartsArePresent) {
  struct Case {
    std::optional<std::string> username;
    std::optional<std::string> password;
    // Absent when no header should be sent. Two empty strings still count as given and encode to
    // "Og==", while a name without a password sends nothing.
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"user", "pass", "Basic dXNlcjpwYXNz"},
      {"", "", "Basic Og=="},
      {"user", std::nullopt, std::nullopt},
  };
  const std::string address = fmt::format("127.0.0.1:{}", proxy_.port());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.username.value_or("(none)"));
    const std::size_t before = proxy_.request_count();
    ProxySettings settings = manual_proxy(address);
    settings.username = c.username;
    settings.password = c.password;
    const auto response = engine_client(settings).perform(get(server_.url("/file")));
    ASSERT_TRUE(response.ok()) << response.error().message;
    EXPECT_EQ(response->body, "origin");
    ASSERT_EQ(proxy_.request_count(), before + 1);
    const auto seen = proxy_.requests().back();
    // A plain http request through a proxy carries the whole address as its target, not only the
    // path, so that the proxy knows where to send it.
    EXPECT_EQ(seen.target, server_.url("/file"));
    EXPECT_EQ(seen.header("Proxy-Authorization"), c.expected);
  }
  // Looks at the requests of all the rows together, as the server's records were never cleared.
  for (const auto& request : server_.requests()) {
    EXPECT_FALSE(request.header("Proxy-Authorization")) << "stays between client and proxy";
  }
}

TEST_F(HttpClientProxyTest, ManualProxyHonoursItsExceptionList) {
  ProxySettings settings = manual_proxy(proxy_.url());
  // The list belongs to the settings, not the environment, and it has to win over the manual
  // address given just before.
  settings.no_proxy = "127.0.0.1,localhost";
  ASSERT_TRUE(engine_client(settings).perform(get(server_.url("/file"))).ok());
  EXPECT_EQ(proxy_.request_count(), 0u);
  EXPECT_EQ(std::getenv("NO_PROXY"), nullptr) << "the environment is never written";
}

TEST_F(HttpClientProxyTest, ManualHttpsProxyIsNotUsedForPlainHttp) {
  ProxySettings settings = manual_proxy(std::nullopt, proxy_.url());
  ASSERT_TRUE(engine_client(settings).perform(get(server_.url("/file"))).ok());
  // The http address is absent and the environment is cleared, so nothing supplies a proxy for
  // this scheme and the request goes direct.
  EXPECT_EQ(proxy_.request_count(), 0u);
}

// A failure at the proxy names the proxy, so that the user knows which
// setting to look at; its credentials never show.
TEST_F(HttpClientProxyTest, FailuresAtTheProxyNameIt) {
  // Nothing listens on port 1. A port freed by a closed server would do only
  // until a connection of the suites beside this one took it.
  const std::uint16_t dead_port = 1;
  // The rows send the password "hunter2", which the proxy refuses, so the live proxy answers 407
  // each time.
  proxy_.require_auth("ann", "right");
  const std::string live = fmt::format("127.0.0.1:{}", proxy_.port());
  const std::string dead = fmt::format("127.0.0.1:{}", dead_port);
  struct Case {
    const char* name;
    std::string proxy;  // manual address; empty: the environment's http_proxy
    std::string url;
    // Where the message must point: the host and port without scheme or credentials.
    std::string endpoint;
    std::string client_text;  // how the client's own text begins
  };
  const std::vector<Case> cases = {
      {"nothing listens", dead, server_.url("/file"), dead, "Failed to connect to 127.0.0.1 port"},
      {"from the environment", "", server_.url("/file"), dead,
       "Failed to connect to 127.0.0.1 port"},
      {"407 to a CONNECT", live, fmt::format("https://127.0.0.1:{}/file", server_.port()), live,
       "CONNECT tunnel failed, response 407"},
      {"407 to a plain request", live, server_.url("/file"), live,
       "407 Proxy Authentication Required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProxyEnvironment scoped;
    ProxySettings settings = proxy_mode("system");
    if (c.proxy.empty()) {
      // Here the login is part of the address itself, so the message cannot simply repeat the
      // variable's value.
      scoped.set("http_proxy", "http://ann:hunter2@" + c.endpoint);
    } else {
      // The same proxy serves both schemes, so the https row asks it for a tunnel with CONNECT and
      // the http row sends it the request itself.
      settings = manual_proxy("http://" + c.proxy, "http://" + c.proxy);
      settings.username = "ann";
      settings.password = "hunter2";
    }
    const auto response = engine_client(settings).perform(get(c.url));
    // A 407 to a plain request arrives as an ordinary answer, yet it must be turned into a failure
    // here; otherwise the proxy's error page could pass for the file.
    ASSERT_FALSE(response.ok()) << "status " << response->status;
    const std::string message = core_error_message(network_error(response.error()));
    const std::string prefix =
        fmt::format("Network error: Could not use the proxy {}: {}", c.endpoint, c.client_text);
    // A search allowed to match only at position 0 is a test for the start of the text; the end is
    // left open because the library's wording goes on after it.
    EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
    EXPECT_EQ(message.find("hunter2"), std::string::npos) << message;
  }
  // None of the four rows gets as far as the origin.
  EXPECT_EQ(server_.request_count(), 0u);
}

// With the origin exempt from the proxy, a failure to reach it is the
// origin's own.
TEST_F(HttpClientProxyTest, FailuresOfADirectRequestDoNotNameTheProxy) {
  TestServer gone;
  const std::string url = gone.url("/file");
  gone.stop();
  ProxySettings settings = manual_proxy(proxy_.url());
  // Exempts the origin's own host, so the proxy set above, which is alive and would answer, plays
  // no part in the request.
  settings.no_proxy = "127.0.0.1";
  const auto response = engine_client(settings).perform(get(url));
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(response.error().message.find("proxy"), std::string::npos) << response.error().message;
}

TEST(ProxyChoice, InvalidManualAddressesFailTheBuild) {
  struct Case {
    std::optional<std::string> http;
    std::optional<std::string> https;
    // Says which of the two addresses was at fault. With both invalid, the third row expects the
    // HTTP one to be named, so that address is checked first.
    std::string prefix;
  };
  // One bad form never closes the bracket of its IPv6 host, and the other has a port above the
  // highest possible, 65535.
  const std::vector<Case> cases = {
      {"http://[::1", std::nullopt, "Unknown error: Invalid HTTP proxy: "},
      {std::nullopt, "proxy:99999", "Unknown error: Invalid HTTPS proxy: "},
      {"http://[::1", "proxy:99999", "Unknown error: Invalid HTTP proxy: "},
      {"http://proxy:99999", std::nullopt, "Unknown error: Invalid HTTP proxy: "},
  };
  for (const Case& c : cases) {
    const auto built = build_http_client(manual_proxy(c.http, c.https));
    ASSERT_FALSE(built.ok());
    EXPECT_EQ(built.error().kind, CoreErrorKind::UnknownError);
    EXPECT_EQ(core_error_message(built.error()).rfind(c.prefix, 0), 0u)
        << core_error_message(built.error());
  }
  // Empty addresses add nothing and report nothing.
  EXPECT_TRUE(build_http_client(manual_proxy("", "")).ok());
}

TEST(ProxyChoice, AddressesGetASchemeAndAnExplicitPort) {
  // An address without a scheme is taken as http. A missing port is filled in from the scheme, 80,
  // 443 or 1080 in these rows, and a port or login already there is kept.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"192.0.2.1:3128", "http://192.0.2.1:3128"},
      {"localhost:3128", "http://localhost:3128"},
      {"proxy.example", "http://proxy.example:80"},
      {"http://proxy.example", "http://proxy.example:80"},
      {"https://proxy.example", "https://proxy.example:443"},
      {"socks5://proxy.example", "socks5://proxy.example:1080"},
      {"socks4a://proxy.example:9050", "socks4a://proxy.example:9050"},
      {"socks5h://u:p@proxy.example", "socks5h://u:p@proxy.example:1080"},
  };
  for (const auto& [input, expected] : cases) {
    const auto normalized = normalize_proxy_address(input);
    ASSERT_TRUE(normalized.ok()) << input << ": " << normalized.error();
    EXPECT_EQ(normalized.value(), expected) << input;
  }
}

TEST(ProxyChoice, RoutesFollowTheModeAndTheScheme) {
  // The https entry is empty, which counts as unset: https requests fall through to the address
  // for all schemes.
  EnvironmentProxies environment{.http = "http://env-http:1",
                                 .https = "",
                                 .all = "http://env-all:2",
                                 .no_proxy = "env.example"};
  ProxyChoice none{.source = ProxySource::none};
  // Left at its defaults, a choice takes its proxies from the environment.
  ProxyChoice from_environment{};
  // Sets a proxy for http only, so an https request still falls back to the environment's address,
  // and without these credentials.
  ProxyChoice manual{.source = ProxySource::manual,
                     .http = ProxyEndpoint{"http://manual:3", ProxyCredentials{"u", "p"}}};
  ProxyChoice manual_with_list = manual;
  // A list of its own replaces the environment's and is not merged with it; without one, the
  // environment's list applies to a manual proxy too.
  manual_with_list.no_proxy = "manual.example";

  struct Case {
    const ProxyChoice* choice;
    const char* scheme;
    std::string proxy;
    std::string no_proxy;
    // True only where the manual proxy itself is chosen, so its login never goes to a proxy taken
    // from the environment.
    bool credentials;
  };
  const std::vector<Case> cases = {
      {&none, "http", "", "", false},
      {&none, "https", "", "", false},
      {&from_environment, "http", "http://env-http:1", "env.example", false},
      {&from_environment, "https", "http://env-all:2", "env.example", false},
      {&manual, "http", "http://manual:3", "env.example", true},
      {&manual, "https", "http://env-all:2", "env.example", false},
      {&manual_with_list, "http", "http://manual:3", "manual.example", true},
  };
  for (const Case& c : cases) {
    // Takes the environment as a value, so the rows need no variables set in the process.
    const ProxyRoute route = route_for(*c.choice, environment, c.scheme);
    EXPECT_EQ(route.proxy, c.proxy) << c.scheme;
    EXPECT_EQ(route.no_proxy, c.no_proxy) << c.scheme;
    EXPECT_EQ(route.credentials.has_value(), c.credentials) << c.scheme;
  }
}

TEST(ProxyChoice, LowerCaseEnvironmentVariablesWin) {
  ProxyEnvironment scoped;
  // Has no lower-case partner in this test, so the upper-case value is used, with the missing
  // scheme added.
  scoped.set("HTTP_PROXY", "upper:1");
  scoped.set("HTTPS_PROXY", "http://upper:2");
  scoped.set("https_proxy", "http://lower");
  scoped.set("NO_PROXY", "upper.example");
  const auto environment = EnvironmentProxies::from_process();
  EXPECT_EQ(environment.http, "http://upper:1");
  // The lower-case value wins although it was set later and names no port. The 80 comes from the
  // address's own http scheme, not from the https traffic it is meant for.
  EXPECT_EQ(environment.https, "http://lower:80");
  // An unset variable is read as an empty string, the same value that counts as no proxy when a
  // route is chosen.
  EXPECT_EQ(environment.all, "");
  EXPECT_EQ(environment.no_proxy, "upper.example");
}

// Header values -------------------------------------------------------------

TEST(HttpHeaders, NumbersAreUnsignedDecimalsWithAnOptionalPlus) {
  // The largest accepted value is 2 to the power of 64 minus one. One more yields nothing instead
  // of wrapping round to 0, which would otherwise pass for a real length.
  const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases = {
      {"0", 0},
      {"+5000", 5000},
      {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-1", std::nullopt},
      {"1 2", std::nullopt},
      {"0x10", std::nullopt},
      {"12a", std::nullopt},
      {"++1", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(parse_header_number(text), expected) << '"' << text << '"';
  }
}

TEST(HttpHeaders, TextIsVisibleAsciiOrTabAndNamesIgnoreCase) {
  HttpHeaders headers;
  headers.add_line("Content-Type: text/plain;\tcharset=utf-8\r\n");
  // A repeated name does not replace the value before it: the lookup below still finds the first
  // one, whatever the case of the letters.
  headers.add_line("content-type: second/ignored\r\n");
  headers.add_line("Content-Disposition: attachment; filename=\"r\xc3\xa9sum\xc3\xa9.pdf\"\r\n");
  // The spaces around the value have to be removed before it is read as a number, because a space
  // within the digits makes the number invalid.
  headers.add_line("Content-Length:   42  \r\n");
  headers.add_line("X-Folded: first\r\n");
  // A line that begins with blanks continues the header before it, and its text is joined on with
  // a single space.
  headers.add_line("   second\r\n");
  // Without a colon this is neither a header nor a continuation, and it must leave the headers
  // already stored unchanged.
  headers.add_line("not a header line\r\n");

  EXPECT_EQ(headers.text("CONTENT-TYPE"), "text/plain;\tcharset=utf-8");
  EXPECT_FALSE(headers.text("Content-Disposition")) << "a non-ASCII value counts as absent";
  // The raw value stays available, so a caller can still decode a file name that the plain text
  // lookup holds back.
  EXPECT_TRUE(headers.raw("Content-Disposition"));
  EXPECT_EQ(headers.number("content-length"), 42u);
  EXPECT_EQ(headers.text("X-Folded"), "first second");
}

TEST(HttpHeaders, StatusTextUsesTheStandardReasonPhrase) {
  EXPECT_EQ(http_status_text(206), "206 Partial Content");
  EXPECT_EQ(http_status_text(416), "416 Range Not Satisfiable");
  EXPECT_EQ(http_status_text(200), "200 OK");
  // A status with no standard phrase gives the number alone, without a trailing space.
  EXPECT_EQ(http_status_text(599), "599");
}

}  // namespace
}  // namespace velmora
