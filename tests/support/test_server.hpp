#pragma once

// A scripted HTTP/1.1 origin on 127.0.0.1 for engine tests. Each path serves a
// `Resource`: a body plus the ways its server behaves or misbehaves (range
// handling, framing, error answers, redirects, throttling, stalls, dropped
// connections, lies in its headers). Every request is recorded as sent.
//
//   TestServer server;
//   const Body body = Body::generated(5'000'000);
//   server.serve("/file.bin", {.body = body, .accept_ranges = std::nullopt});
//   ... download server.url("/file.bin") ...
//   EXPECT_EQ(file_sha256_hex(saved), body.sha256_hex());
//   EXPECT_EQ(server.requests().at(0).header("Range"), std::nullopt);

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/request_log.hpp"
#include "tests/support/test_body.hpp"

namespace velmora::testkit {

enum class Framing {
  content_length,   // Content-Length; the connection may be kept alive
  close_delimited,  // no length: the body ends when the server closes
  chunked,          // Transfer-Encoding: chunked
};

enum class RangeSupport {
  honoured,                // 206, Content-Range "bytes S-E/TOTAL"; 416 when unsatisfiable
  honoured_unknown_total,  // 206, Content-Range "bytes S-E/*"
  ignored,                 // 200 with the whole body, whatever the Range header says
};

// An answer given instead of the body, e.g. 503 for the first two GETs, 405
// to HEAD, or a redirect. Carries only its own headers.
struct StatusAnswer {
  int status = 500;
  std::string method{};   // empty: every method; else only this one ("HEAD")
  std::size_t times = 0;  // only the first `times` matching requests; 0: always
  HeaderList headers{};
  std::string body{};  // never sent to HEAD
  // content_length: "Content-Length" of the body, even to HEAD; the others
  // send no length, so a HEAD answer can leave the size unknown.
  Framing framing = Framing::content_length;
};

struct BasicAuth {
  std::string user{};
  std::string password{};
};

// Answers hold back their status line for the first `attempts` requests that
// reach the body stage (HEAD included); 0 attempts: every one. A zero
// duration holds until release_stalls() or stop.
struct HeaderHold {
  std::chrono::milliseconds duration{0};
  std::size_t attempts = 0;
};

// After `after_bytes` body bytes the answer pauses, in the first `attempts`
// non-HEAD answers (0: every one); then it goes on. A zero duration pauses
// until release_stalls() or stop. `after_bytes` equal to the body's length
// stalls after the last byte, before the end of the message.
struct Stall {
  std::uint64_t after_bytes = 0;
  std::chrono::milliseconds duration{0};
  std::size_t attempts = 0;
};

// After `after_bytes` body bytes the connection is closed, in the first
// `attempts` non-HEAD answers (0: every one).
struct Drop {
  std::uint64_t after_bytes = 0;
  std::size_t attempts = 1;
  bool reset = false;  // a TCP reset rather than an orderly close
};

// Header values a broken server gets wrong; the bytes sent stay the true
// ones. A wrong Content-Length closes the connection after the answer.
struct Lies {
  std::optional<std::uint64_t> content_length{};  // with Framing::content_length only
  std::optional<std::uint64_t> range_start{};     // first number of Content-Range
  std::optional<std::string> range_total{};       // text after "/" of Content-Range
};

// Validators that change from one answer to the next for the very same
// bytes, as a load-balanced origin (one ETag per backend) or a script that
// sends Last-Modified "now" shows them. Answers to HEAD count too.
enum class VaryingValidator {
  none,
  etag_per_answer,    // ETag "\"a1\"", "\"a2\"", ... per answer
  last_modified_now,  // Last-Modified one second later per answer
};

struct Resource {
  Body body{};
  Framing framing = Framing::content_length;
  RangeSupport ranges = RangeSupport::honoured;
  std::optional<std::string> accept_ranges = "bytes";  // nullopt: no Accept-Ranges header
  HeaderList headers{};                                // extra headers on every body answer
  std::vector<StatusAnswer> answers{};                 // checked in order before anything else
  std::optional<BasicAuth> basic_auth{};               // 401 with WWW-Authenticate unless matched
  // 403 unless the request's Cookie header holds this "name=value" pair, as
  // a site that serves its files to signed-in visitors only.
  std::optional<std::string> required_cookie{};
  std::uint64_t bytes_per_second = 0;  // per answer; 0: unthrottled
  std::optional<HeaderHold> hold_headers{};
  std::optional<Stall> stall{};
  std::optional<Drop> drop{};
  Lies lies{};
  bool close_connection = false;  // "Connection: close" on every answer
  // A Range with an If-Range is honoured only when the If-Range names the
  // ETag (strong, byte for byte) or the Last-Modified among `headers`;
  // otherwise the whole body is sent with 200. false: If-Range is ignored,
  // as some servers do.
  bool if_range = true;
  // Added to `headers` on every body answer; If-Range is judged against the
  // value of the answer it asks for, so it never matches an earlier one.
  VaryingValidator varying_validator = VaryingValidator::none;
};

class TestServer {
 public:
  // Listens on 127.0.0.1 with a free port; throws std::system_error when it
  // cannot. Unregistered paths answer 404.
  TestServer();
  // Stops: closes every connection, stalled ones included, and joins.
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // Registers or replaces the resource at `path` (query ignored when
  // matching). Replacing starts its request counts ("first K") anew.
  void serve(std::string path, Resource resource);
  // Changes the resource in place, keeping its counts; requests already
  // being answered finish with the old one.
  void modify(const std::string& path, const std::function<void(Resource&)>& change);
  // `from` answers `status` with this Location (relative or absolute).
  void redirect(std::string from, std::string location, int status = 302);
  void remove(const std::string& path);

  std::uint16_t port() const;
  std::string origin() const;                    // "http://127.0.0.1:PORT"
  std::string url(std::string_view path) const;  // origin + path

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests_to(std::string_view path) const;
  std::size_t request_count() const;
  // Body bytes written to the answers for `path` since it was served (an
  // answer the client broke off counts what was written before).
  std::uint64_t body_bytes_sent(const std::string& path) const;
  bool wait_for_requests(std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  void clear_requests();

  std::size_t concurrent_requests() const;
  std::size_t max_concurrent_requests() const;
  // True once no request is being answered: every answer finished or its
  // client went away (noticed within a stall too).
  bool wait_until_idle(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  std::uint64_t connections_accepted() const;

  // Body bytes of resources written to connections so far, framing left
  // out: what the server has served.
  std::uint64_t body_bytes_sent() const;

  // Stalls and header holds begun so far, and a wait for them, so a test can
  // act while a transfer is known to be mid-body.
  std::size_t stalls_begun() const;
  bool wait_for_stalls(std::size_t count,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Lets every answer stalled now go on; later stalls still stall.
  void release_stalls();

  void stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace velmora::testkit
