/*
 * Answers HTTP/1.1 requests on a loopback listener by the scripted resource registered for each
 * path. A connection's loop reads a request, logs it and passes it through route lookup, scripted
 * answers, credential and cookie checks, and last the body stage, which writes headers and then
 * slices of body. A false result travelling back up that chain ends the connection. Test threads
 * change routes under a mutex while connection threads work on shared pointers they have copied,
 * so a replaced resource lives until its last answer ends. Waiting threads watch atomic counters
 * and are woken through the listener after a change.
 */
#include "tests/support/test_server.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "tests/support/http_wire.hpp"
#include "tests/support/loopback_listener.hpp"

namespace velmora::testkit {
namespace {

using Clock = std::chrono::steady_clock;

// How many requests a registration has seen, for the "first K" rules.
struct Counts {
  // Guards the plain counters below; `body_bytes` is atomic because it grows once per slice
  // without this lock.
  std::mutex mutex;
  std::size_t total = 0;
  std::map<std::string, std::size_t> by_method;
  std::size_t reached_body = 0;              // requests past answers and auth (HEAD included)
  std::size_t body_attempts = 0;             // of those, the non-HEAD ones
  std::atomic<std::uint64_t> body_bytes{0};  // written to the client, ranges included
};

// `modify` swaps in a new `resource` and leaves `counts` alone, while `serve` replaces both.
struct Route {
  std::shared_ptr<const Resource> resource;
  std::shared_ptr<Counts> counts;
};

// One of the "; "-separated pairs of the request's Cookie header is `pair`.
bool has_cookie(const RecordedRequest& request, std::string_view pair) {
  // Kept in a local string because the views below point into it.
  const std::string header = request.header("Cookie").value_or("");
  std::string_view rest = header;
  while (!rest.empty()) {
    const std::size_t end = rest.find(';');
    std::string_view part = rest.substr(0, end);
    while (part.starts_with(' ')) part.remove_prefix(1);
    // The whole pair must be equal: "id=1" is not found in "id=12".
    if (part == pair) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

// Attempts are numbered from 1 and a limit of 0 means no limit: with `attempts` 2, the first and
// second pass and the third does not.
bool applies(std::size_t attempts, std::size_t attempt) {
  return attempts == 0 || attempt <= attempts;
}

// Accepts plain decimal digits only. A sign, a space or a value beyond 64 bits makes from_chars
// fail, and the check of `end` turns down trailing text such as "12x".
std::optional<std::uint64_t> parse_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The result is a view into the caller's text, which must outlive it.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
};

// A single "bytes=" range against a body of `size` bytes. Outer nullopt: the
// header is to be ignored (malformed or several ranges); inner nullopt: the
// range cannot be satisfied.
std::optional<std::optional<ByteRange>> parse_range(std::string_view header, std::uint64_t size) {
  header = trim(header);
  constexpr std::string_view kUnit = "bytes=";
  if (header.size() < kUnit.size() ||
      !equals_ignoring_case(header.substr(0, kUnit.size()), kUnit)) {
    return std::nullopt;
  }
  const std::string_view range_text = trim(header.substr(kUnit.size()));
  const auto dash = range_text.find('-');
  // A comma means several ranges, which are ignored as a whole rather than answered in part.
  if (dash == std::string_view::npos || range_text.find(',') != std::string_view::npos)
    return std::nullopt;
  const std::string_view first_text = trim(range_text.substr(0, dash));
  const std::string_view last_text = trim(range_text.substr(dash + 1));
  // Suffix form, the last N bytes: "bytes=-500" against 2000 bytes gives 1500 to 1999. A suffix
  // longer than the body is cut to the whole body.
  if (first_text.empty()) {
    const auto suffix = parse_number(last_text);
    if (!suffix) return std::nullopt;
    // Besides marking the range unsatisfiable, this keeps `size - 1` below from wrapping around on
    // an empty body.
    if (*suffix == 0 || size == 0) return std::optional<ByteRange>();
    return std::optional<ByteRange>(ByteRange{size - std::min(*suffix, size), size - 1});
  }
  const auto first = parse_number(first_text);
  if (!first) return std::nullopt;
  // Stands for an open end as in "bytes=100-"; the min at the end brings it down to the last byte.
  std::uint64_t last = UINT64_MAX;
  if (!last_text.empty()) {
    const auto parsed = parse_number(last_text);
    // A reversed range such as "9-5" counts as malformed and is ignored, not as unsatisfiable.
    if (!parsed || *parsed < *first) return std::nullopt;
    last = *parsed;
  }
  // Also catches an empty body, so `size - 1` below cannot wrap.
  if (*first >= size) return std::optional<ByteRange>();
  return std::optional<ByteRange>(ByteRange{*first, std::min(last, size - 1)});
}

// The first match wins, and the view points into `headers`, which must outlive it.
std::optional<std::string_view> find_header(const HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (equals_ignoring_case(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

// A weak entity tag never matches, and a date matches only the very
// Last-Modified the answer shows.
bool if_range_matches(std::string_view condition, const HeaderList& shown) {
  condition = trim(condition);
  if (condition.starts_with("\"") || condition.starts_with("W/")) {
    const auto etag = find_header(shown, "ETag");
    // A weak tag among the shown headers fails too: it begins with W/ and so cannot equal a
    // condition that begins with a quote.
    return etag && !condition.starts_with("W/") && trim(*etag) == condition;
  }
  const auto modified = find_header(shown, "Last-Modified");
  return modified && trim(*modified) == condition;
}

// The headers of the `answer`-th body answer: the resource's own and the
// validator that varies.
HeaderList shown_headers(const Resource& resource, std::size_t answer) {
  // The varying validator goes after the resource's own headers, so an ETag or Last-Modified
  // already in them is the one `find_header` returns for If-Range.
  HeaderList shown = resource.headers;
  switch (resource.varying_validator) {
    case VaryingValidator::none:
      break;
    case VaryingValidator::etag_per_answer:
      shown.emplace_back("ETag", "\"a" + std::to_string(answer) + "\"");
      break;
    case VaryingValidator::last_modified_now: {
      char text[64];
      // The answer number becomes seconds after 06:00:00: answer 3661 shows 07:01:01. The modulo
      // 18 keeps the hour within 6 to 23, so values repeat after 64800 answers.
      std::snprintf(text, sizeof(text), "Mon, 14 Dec 2026 %02zu:%02zu:%02zu GMT",
                    6 + answer / 3600 % 18, answer / 60 % 60, answer % 60);
      shown.emplace_back("Last-Modified", text);
      break;
    }
  }
  return shown;
}

// Ends the status line only; the callers append headers and then the empty line that closes the
// head.
std::string status_line(int status) {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason_phrase(status) + "\r\n";
}

void append_header(std::string& head, std::string_view name, std::string_view value) {
  head.append(name).append(": ").append(value).append("\r\n");
}

// Writes chunk sizes without a prefix, 255 as "ff". A 64-bit value needs at most 16 digits, so the
// buffer always suffices.
std::string hex(std::uint64_t value) {
  char digits[17];
  const auto end = std::to_chars(digits, digits + sizeof(digits), value, 16).ptr;
  return std::string(digits, end);
}

}  // namespace

// Shared by the test's threads and the connection threads: routes are reached under
// `routes_mutex`, the counters are atomic.
struct TestServer::State {
  State() : listener([this](Connection& connection) { handle(connection); }) {}

  // Members the connection threads use are declared before the listener so
  // they outlive its threads.
  mutable std::mutex routes_mutex;
  // The transparent comparison lets `find` look up a string_view without building a string.
  std::map<std::string, Route, std::less<>> routes;
  RequestLog log;
  std::atomic<std::size_t> in_flight{0};
  std::atomic<std::size_t> max_in_flight{0};
  std::atomic<std::size_t> stalls_begun{0};
  std::atomic<std::uint64_t> body_bytes_sent{0};
  // A counter rather than a flag, so that one release ends the stalls of that moment and leaves
  // later ones waiting.
  std::atomic<std::uint64_t> release_generation{0};
  LoopbackListener listener;

  void handle(Connection& connection);
  // True when the connection may carry another request; the other bool-returning steps below pass
  // their failures up through it.
  bool respond(Connection& connection, const RecordedRequest& request);
  bool send_simple(Connection& connection, const RecordedRequest& request,
                   const StatusAnswer& answer, bool close);
  bool respond_with_body(Connection& connection, const RecordedRequest& request,
                         const Resource& resource, Counts& counts);
  bool send_body(Connection& connection, const Resource& resource, Counts& counts, bool chunked,
                 std::uint64_t offset, std::uint64_t length, std::optional<Stall> stall,
                 std::optional<Drop> drop);
  // Waits for a stall's end; false when the server stops or the client
  // has gone, as a real server would notice.
  bool stall_for(Connection& connection, std::chrono::milliseconds duration);

  // Hands out a copy of both pointers, so the caller goes on without the lock even if the path is
  // replaced or removed meanwhile.
  std::optional<Route> find(std::string_view path) const {
    std::lock_guard lock(routes_mutex);
    const auto it = routes.find(path);
    if (it == routes.end()) return std::nullopt;
    return it->second;
  }
};

void TestServer::State::handle(Connection& connection) {
  RequestReader reader(connection);
  while (auto request = reader.next()) {
    // Logged before the answer starts, so a test can see a request whose answer is still held or
    // stalled.
    log.record(*request);
    const std::size_t now = ++in_flight;
    std::size_t seen = max_in_flight.load();
    // Raises the maximum without a lock. A failed exchange reloads `seen`, and the loop ends once
    // this thread has stored `now` or another has stored at least as much.
    while (now > seen && !max_in_flight.compare_exchange_weak(seen, now)) {
    }
    const bool keep_alive = respond(connection, *request);
    --in_flight;
    // Must follow the decrement, so that `wait_until_idle` sees the new count when it is woken.
    listener.wake();
    if (!keep_alive || listener.stopping()) return;
  }
}

bool TestServer::State::respond(Connection& connection, const RecordedRequest& request) {
  const auto route = find(request.path());
  if (!route) {
    // An unregistered path has no counters to raise, and the connection stays open unless the
    // client asked to close it.
    return send_simple(connection, request, {.status = 404, .body = "not found\n"}, false);
  }
  const Resource& resource = *route->resource;
  Counts& counts = *route->counts;

  std::size_t total = 0;
  std::size_t of_method = 0;
  {
    // Both numbers are taken under one lock, so concurrent requests get distinct ordinals.
    // Requests refused further down have been counted here as well.
    std::lock_guard lock(counts.mutex);
    total = ++counts.total;
    of_method = ++counts.by_method[request.method];
  }
  for (const auto& answer : resource.answers) {
    const bool any_method = answer.method.empty();
    if (!any_method && !equals_ignoring_case(answer.method, request.method)) continue;
    // An answer for every method is limited by the total, one for a named method by that method's
    // count. After HEAD, GET, GET the total is 3 but the GET count is 2, so a GET answer with
    // `times` 2 still applies.
    if (!applies(answer.times, any_method ? total : of_method)) continue;
    return send_simple(connection, request, answer, resource.close_connection);
  }
  if (resource.basic_auth) {
    const std::string expected =
        "Basic " + base64_encode(resource.basic_auth->user + ":" + resource.basic_auth->password);
    // A missing Authorization header compares unequal as well and gets the 401.
    if (request.header("Authorization") != expected) {
      const StatusAnswer refusal{.status = 401,
                                 .headers = {{"WWW-Authenticate", "Basic realm=\"velmora-test\""}},
                                 .body = "unauthorized\n"};
      return send_simple(connection, request, refusal, resource.close_connection);
    }
  }
  if (resource.required_cookie && !has_cookie(request, *resource.required_cookie)) {
    const StatusAnswer refusal{.status = 403, .body = "sign in first\n"};
    return send_simple(connection, request, refusal, resource.close_connection);
  }
  return respond_with_body(connection, request, resource, counts);
}

bool TestServer::State::send_simple(Connection& connection, const RecordedRequest& request,
                                    const StatusAnswer& answer, bool close) {
  // Without a length or chunks only the end of the connection marks the end of the body, so
  // close-delimited framing forces a close.
  close = close || !request.wants_keep_alive() || answer.framing == Framing::close_delimited;
  std::string head = status_line(answer.status);
  for (const auto& [name, value] : answer.headers) append_header(head, name, value);
  if (answer.framing == Framing::content_length) {
    append_header(head, "Content-Length", std::to_string(answer.body.size()));
  }
  if (answer.framing == Framing::chunked) append_header(head, "Transfer-Encoding", "chunked");
  if (close) append_header(head, "Connection", "close");
  head += "\r\n";
  if (request.method != "HEAD") {
    if (answer.framing != Framing::chunked) {
      head += answer.body;
    } else {
      // An empty body must not become a chunk, since a chunk of size zero already ends the
      // message. The 10 bytes of "not found\n" would go out under the size line "a".
      if (!answer.body.empty()) head += hex(answer.body.size()) + "\r\n" + answer.body + "\r\n";
      head += "0\r\n\r\n";
    }
  }
  // A failed write gives false just like a planned close, so the caller drops the connection
  // either way.
  return connection.write_all(head) && !close;
}

bool TestServer::State::respond_with_body(Connection& connection, const RecordedRequest& request,
                                          const Resource& resource, Counts& counts) {
  const bool is_head = request.method == "HEAD";
  std::size_t reached = 0;
  std::size_t attempt = 0;
  {
    std::lock_guard lock(counts.mutex);
    // `reached` numbers HEAD answers too and drives header holds and validators. `attempt` stays 0
    // for HEAD, which returns before stalls and drops look at it.
    reached = ++counts.reached_body;
    if (!is_head) attempt = ++counts.body_attempts;
  }
  // Runs before anything is written, so a held client has not even seen the status line.
  if (resource.hold_headers && applies(resource.hold_headers->attempts, reached)) {
    if (!stall_for(connection, resource.hold_headers->duration)) return false;
  }

  const std::uint64_t size = resource.body.size();
  int status = 200;
  std::uint64_t offset = 0;
  std::uint64_t length = size;
  std::optional<std::string> content_range;
  // Built before the range is judged, because If-Range is compared with the validators of this
  // very answer.
  const HeaderList shown = shown_headers(resource, reached);
  const auto if_range = request.header("If-Range");
  const bool range_allowed = !resource.if_range || !if_range || if_range_matches(*if_range, shown);
  if (const auto range_header = request.header("Range");
      range_header && range_allowed && resource.ranges != RangeSupport::ignored) {
    // A header that `parse_range` says to ignore falls through to 200 with the whole body.
    if (const auto range = parse_range(*range_header, size)) {
      if (!*range) {
        status = 416;
        length = 0;
        content_range = "bytes */" + resource.lies.range_total.value_or(std::to_string(size));
      } else {
        status = 206;
        offset = (*range)->first;
        length = (*range)->last - (*range)->first + 1;
        const std::string total = resource.ranges == RangeSupport::honoured_unknown_total
                                      ? std::string("*")
                                      : std::to_string(size);
        // Only the header text is shifted; `offset` still picks the true bytes. Asked for 100-199
        // with `range_start` 50, the answer shows "bytes 50-149" and sends bytes 100 to 199.
        const std::uint64_t shown_start = resource.lies.range_start.value_or(offset);
        content_range = "bytes " + std::to_string(shown_start) + "-" +
                        std::to_string(shown_start + length - 1) + "/" +
                        resource.lies.range_total.value_or(total);
      }
    }
  }

  // A 416 has no body, so it declares length 0 whatever framing the resource asks for.
  const Framing framing = status == 416 ? Framing::content_length : resource.framing;
  std::optional<std::uint64_t> declared;
  if (framing == Framing::content_length) {
    declared = status == 416 ? 0 : resource.lies.content_length.value_or(length);
  }
  // With a wrong length the client would look for the next response at the wrong byte, so the
  // connection cannot be reused. A HEAD answer carries no body and is not affected.
  const bool lying_length = declared && *declared != length && !is_head;
  const bool close = !request.wants_keep_alive() || resource.close_connection ||
                     framing == Framing::close_delimited || lying_length;

  std::string head = status_line(status);
  if (resource.accept_ranges) append_header(head, "Accept-Ranges", *resource.accept_ranges);
  if (content_range) append_header(head, "Content-Range", *content_range);
  if (declared) append_header(head, "Content-Length", std::to_string(*declared));
  if (framing == Framing::chunked) append_header(head, "Transfer-Encoding", "chunked");
  for (const auto& [name, value] : shown) append_header(head, name, value);
  if (close) append_header(head, "Connection", "close");
  head += "\r\n";
  if (!connection.write_all(head)) return false;
  // HEAD has by now been given the same headers as a GET would get, range handling included.
  if (is_head || status == 416) return !close;

  std::optional<Stall> stall;
  // Left empty once the limit of attempts is used up, so `send_body` need not know about attempts.
  if (resource.stall && applies(resource.stall->attempts, attempt)) stall = resource.stall;
  std::optional<Drop> drop;
  if (resource.drop && applies(resource.drop->attempts, attempt)) drop = resource.drop;
  if (!send_body(connection, resource, counts, framing == Framing::chunked, offset, length, stall,
                 drop)) {
    return false;
  }
  return !close;
}

// Sends `length` bytes from `offset`. Stall and drop positions count from the start of this
// answer, not of the resource: with offset 1000, a drop after 500 cuts before resource byte 1500.
// False means the connection must end.
bool TestServer::State::send_body(Connection& connection, const Resource& resource, Counts& counts,
                                  bool chunked, std::uint64_t offset, std::uint64_t length,
                                  std::optional<Stall> stall, std::optional<Drop> drop) {
  const std::uint64_t rate = resource.bytes_per_second;
  constexpr std::uint64_t kMaxSlice = 256 * 1024;
  // A paced slice is a sixteenth of a second's worth, 10000 bytes at 160000 per second. The lower
  // bound of 1 keeps very low rates moving.
  const std::uint64_t slice_size =
      rate == 0 ? kMaxSlice : std::clamp<std::uint64_t>(rate / 16, 1, kMaxSlice);
  // The extra room holds the chunk framing: the largest slice needs "40000" with its line end and
  // the line end after the data, 9 bytes in all.
  std::vector<char> buffer(static_cast<std::size_t>(slice_size) + 32);
  std::uint64_t sent = 0;
  // The throttle paces from a base point that a stall moves, so the time
  // spent stalled is not made up afterwards with a burst.
  Clock::time_point pace_start = Clock::now();
  std::uint64_t pace_base = 0;

  for (;;) {
    // Tested before the drop and before the end of the loop. A stall and a drop at the same
    // position therefore pause first and then cut, and a stall at the full length still happens.
    if (stall && sent == stall->after_bytes) {
      if (!stall_for(connection, stall->duration)) return false;
      stall.reset();
      pace_start = Clock::now();
      pace_base = sent;
    }
    if (drop && sent == drop->after_bytes) {
      if (drop->reset) connection.reset_on_close();
      // Leaves before the closing chunk is written, so a chunked answer stays visibly incomplete
      // even when all its bytes were sent.
      return false;
    }
    if (sent == length) break;
    // A paced answer has time to see that its client has gone, so what it
    // counts as sent is what the client could have read.
    if (rate != 0 && connection.peer_closed()) return false;

    std::uint64_t take = std::min(slice_size, length - sent);
    // Slices are cut so that `sent` lands exactly on the stall or drop position, which the
    // equality tests above rely on. Unthrottled with a stall at 300000, the slices are 262144 and
    // then 37856 bytes.
    if (stall && stall->after_bytes > sent) take = std::min(take, stall->after_bytes - sent);
    if (drop && drop->after_bytes > sent) take = std::min(take, drop->after_bytes - sent);
    // One buffer and one write per slice, chunk framing included.
    std::size_t used = 0;
    if (chunked) {
      const std::string size_line = hex(take) + "\r\n";
      std::memcpy(buffer.data(), size_line.data(), size_line.size());
      used = size_line.size();
    }
    resource.body.copy(offset + sent, std::span<char>(buffer.data() + used, take));
    used += take;
    if (chunked) {
      std::memcpy(buffer.data() + used, "\r\n", 2);
      used += 2;
    }
    if (!connection.write_all(std::string_view(buffer.data(), used))) return false;
    sent += take;
    // Both counters take the payload only, without chunk framing, and only after the write
    // succeeded.
    counts.body_bytes += take;
    body_bytes_sent += take;

    if (rate != 0) {
      // The due time comes from all bytes since the base point, so small delays do not add up: at
      // 1000 bytes per second, 62 bytes are due 62 ms after it.
      const auto due =
          pace_start + std::chrono::nanoseconds((sent - pace_base) * 1'000'000'000 / rate);
      if (!listener.wait_until(due)) return false;
    }
  }
  // Written after the loop, so a stall at the full length holds back the end of the message too.
  if (chunked) return connection.write_all("0\r\n\r\n");
  return true;
}

bool TestServer::State::stall_for(Connection& connection, std::chrono::milliseconds duration) {
  // Read before the stall is announced. A test that sees the new stall and releases it at once
  // then changes the number after this read, and the release is not lost.
  const std::uint64_t generation = release_generation.load();
  ++stalls_begun;
  // Lets `wait_for_stalls` look at the raised counter.
  listener.wake();
  const auto released = [&] { return release_generation.load() != generation; };
  // A duration of zero has no deadline, so only a release, a stop or a lost client ends the wait.
  const auto deadline = duration.count() == 0 ? Clock::time_point::max() : Clock::now() + duration;
  for (;;) {
    // Short slices only to notice a client that gave up; release and stop
    // wake the wait at once.
    const auto slice_end = std::min(deadline, Clock::now() + std::chrono::milliseconds(10));
    if (!listener.wait_until(slice_end, released)) return false;
    // The wait also returns at the end of each short slice, so the reason has to be checked here.
    if (released() || Clock::now() >= deadline) return true;
    if (connection.peer_closed()) return false;
  }
}

TestServer::TestServer() : state_(std::make_unique<State>()) {}

TestServer::~TestServer() {
  // Also runs after an explicit `stop()`, so the listener's stop is then called a second time.
  stop();
}

void TestServer::stop() {
  state_->listener.stop();
}

void TestServer::serve(std::string path, Resource resource) {
  // Built before the lock is taken. Answers under way keep the old pair and go on counting into
  // the old counters.
  Route route{std::make_shared<const Resource>(std::move(resource)), std::make_shared<Counts>()};
  std::lock_guard lock(state_->routes_mutex);
  state_->routes[std::move(path)] = std::move(route);
}

void TestServer::modify(const std::string& path, const std::function<void(Resource&)>& change) {
  std::lock_guard lock(state_->routes_mutex);
  // Throws std::out_of_range when nothing is registered at `path`.
  auto& route = state_->routes.at(path);
  auto changed = std::make_shared<Resource>(*route.resource);
  // Works on a copy, so an exception leaves the route as it was. It runs with `routes_mutex` held,
  // so `change` must not call `serve`, `modify`, `remove` or the per-path byte count of this
  // server, which lock it too.
  change(*changed);
  route.resource = std::move(changed);
}

void TestServer::redirect(std::string from, std::string location, int status) {
  Resource resource;
  // With no method and no limit set, this answer fits every request, so the empty body is never
  // reached.
  resource.answers.push_back({.status = status, .headers = {{"Location", std::move(location)}}});
  serve(std::move(from), std::move(resource));
}

void TestServer::remove(const std::string& path) {
  std::lock_guard lock(state_->routes_mutex);
  // Does nothing for an unknown path, and answers under way finish on their own pointers.
  state_->routes.erase(path);
}

std::uint16_t TestServer::port() const {
  return state_->listener.port();
}

std::string TestServer::origin() const {
  return "http://127.0.0.1:" + std::to_string(port());
}

std::string TestServer::url(std::string_view path) const {
  std::string text = origin();
  // Accepts the path with or without its leading slash: "a.bin" and "/a.bin" give the same URL.
  if (path.empty() || path.front() != '/') text += '/';
  text += path;
  return text;
}

std::vector<RecordedRequest> TestServer::requests() const {
  return state_->log.snapshot();
}

std::vector<RecordedRequest> TestServer::requests_to(std::string_view path) const {
  auto all = state_->log.snapshot();
  std::erase_if(all, [&](const RecordedRequest& request) { return request.path() != path; });
  return all;
}

std::uint64_t TestServer::body_bytes_sent(const std::string& path) const {
  const auto route = state_->find(path);
  // Starts again at 0 when the path is served anew, and is 0 for a path that is not registered.
  return route ? route->counts->body_bytes.load() : 0;
}

std::size_t TestServer::request_count() const {
  return state_->log.size();
}

bool TestServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  return state_->log.wait_for(count, timeout);
}

void TestServer::clear_requests() {
  // Empties the log only; the counters behind the "first K" rules go on.
  state_->log.clear();
}

std::size_t TestServer::concurrent_requests() const {
  // Counts requests from being read to the end of their answer, so an idle kept-alive connection
  // adds nothing.
  return state_->in_flight.load();
}

std::size_t TestServer::max_concurrent_requests() const {
  return state_->max_in_flight.load();
}

bool TestServer::wait_until_idle(std::chrono::milliseconds timeout) const {
  state_->listener.wait_until(Clock::now() + timeout,
                              [&] { return state_->in_flight.load() == 0; });
  // Read once more, so the result follows the count itself and not the way the wait ended.
  return state_->in_flight.load() == 0;
}

std::uint64_t TestServer::connections_accepted() const {
  return state_->listener.connections_accepted();
}

std::uint64_t TestServer::body_bytes_sent() const {
  // Covers the whole server, including paths since replaced or removed.
  return state_->body_bytes_sent.load();
}

std::size_t TestServer::stalls_begun() const {
  return state_->stalls_begun.load();
}

// `count` is a total since the server was created, as the counter never goes back: after one
// earlier stall, waiting for the next means asking for 2.
bool TestServer::wait_for_stalls(std::size_t count, std::chrono::milliseconds timeout) const {
  state_->listener.wait_until(Clock::now() + timeout,
                              [&] { return state_->stalls_begun.load() >= count; });
  return state_->stalls_begun.load() >= count;
}

void TestServer::release_stalls() {
  // Raised before the wake, or the woken threads would find the old number and go back to waiting.
  ++state_->release_generation;
  state_->listener.wake();
}

}  // namespace velmora::testkit
