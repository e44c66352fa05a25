/*
 * Runs a small forward proxy whose connection handler logs each request, takes a copy of the
 * settings and then picks one outcome: a 407, a fixed answer, a CONNECT tunnel or a plain forward.
 * The setters change the settings under a mutex, so a running exchange keeps the copy it started
 * with. Answers made here can leave the connection open for another request; a forward or a tunnel
 * ends it. Upstream sockets are opened through the client's Connection object.
 */
#include "tests/support/test_proxy.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <mutex>

#include "tests/support/http_wire.hpp"
#include "tests/support/loopback_listener.hpp"

namespace velmora::testkit {
namespace {

struct FixedAnswer {
  int status = 200;
  std::string body;
  HeaderList headers;
};

// Guarded by State::mutex. An empty optional means the feature is off; expected_authorization
// holds the complete header value, scheme included.
struct Settings {
  std::optional<std::uint16_t> route_all_to;
  std::optional<FixedAnswer> fixed;
  std::optional<std::string> expected_authorization;
  bool allow_connect = false;
};

struct Authority {
  std::string host;
  std::uint16_t port = 80;
};

// Splits host and optional port; without a port, 80 stands, also for CONNECT. A colon with a ']'
// after it belongs to an IPv6 literal, so "[::1]" has no port while "[::1]:8080" has 8080. A port
// that is empty, 0, above 65535 or followed by other characters is refused, as is an empty host.
std::optional<Authority> parse_authority(std::string_view text) {
  Authority authority;
  const auto colon = text.rfind(':');
  if (colon != std::string_view::npos && text.find(']', colon) == std::string_view::npos) {
    const std::string_view digits = text.substr(colon + 1);
    unsigned port = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (error != std::errc() || end != digits.data() + digits.size() || port == 0 || port > 65535) {
      return std::nullopt;
    }
    authority.port = static_cast<std::uint16_t>(port);
    text = text.substr(0, colon);
  }
  if (text.empty()) return std::nullopt;
  authority.host = std::string(text);
  return authority;
}

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
    // could end the test process. send() may also take only part of the data, hence the loop.
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Returns 0 both at end of stream and on error, so callers treat either as the end of the
// connection.
std::size_t receive(int fd, std::span<char> out) {
  for (;;) {
    const ssize_t got = ::recv(fd, out.data(), out.size(), 0);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return 0;
  }
}

// Headers that forward() leaves out because they concern the client's connection to this proxy, or
// because, like Content-Length, it writes its own.
bool is_hop_by_hop(std::string_view name) {
  for (const std::string_view hop :
       {"Connection", "Keep-Alive", "Proxy-Connection", "Proxy-Authorization", "Transfer-Encoding",
        "Content-Length"}) {
    if (equals_ignoring_case(name, hop)) return true;
  }
  return false;
}

// The upstream answer's header block with its connection headers replaced by
// "Connection: close", since the proxy ends the client connection after it.
std::string close_delimited_head(std::string_view head) {
  std::string out;
  std::size_t at = 0;
  bool first = true;
  while (at < head.size()) {
    const auto end = head.find("\r\n", at);
    const std::string_view line = head.substr(at, end - at);
    at = end == std::string_view::npos ? head.size() : end + 2;
    if (line.empty()) break;
    // The status line is exempt from the filter. Content-Length and Transfer-Encoding pass
    // through, since the body is relayed byte for byte in the origin's framing.
    if (!first) {
      const std::string_view name = line.substr(0, line.find(':'));
      if (equals_ignoring_case(name, "Connection") || equals_ignoring_case(name, "Keep-Alive")) {
        continue;
      }
    }
    first = false;
    out.append(line).append("\r\n");
  }
  out += "Connection: close\r\n\r\n";
  return out;
}

}  // namespace

struct TestProxy::State {
  State() : listener([this](Connection& connection) { handle(connection); }) {}

  mutable std::mutex mutex;
  Settings settings;
  RequestLog log;
  // Declared last so that it is built after, and destroyed before, the mutex, settings and log
  // that its handler uses.
  LoopbackListener listener;

  Settings current() const {
    std::lock_guard lock(mutex);
    return settings;
  }

  void handle(Connection& connection);
  bool answer(Connection& connection, const RecordedRequest& request, int status,
              const HeaderList& headers, std::string_view body, bool close);
  // The loopback port to reach for this host, or nullopt when it is not ours.
  std::optional<std::uint16_t> upstream_port(const Settings& settings, const Authority& to) const;
  void forward(Connection& connection, const RecordedRequest& request, const Settings& settings);
  void tunnel(Connection& connection, RequestReader& reader, const RecordedRequest& request,
              const Settings& settings);
};

void TestProxy::State::handle(Connection& connection) {
  RequestReader reader(connection);
  while (auto request = reader.next()) {
    // Logged before any answer goes out, so a client that has its response can expect the request
    // in the log.
    log.record(*request);
    // One copy per request keeps the lock short and the decisions below consistent while a test
    // changes settings.
    const Settings now = current();
    const bool close = !request->wants_keep_alive();
    // Comes before the other outcomes, so a fixed answer or a tunnel also needs the credentials. A
    // missing header is an empty optional and never equals the expected value.
    if (now.expected_authorization &&
        request->header("Proxy-Authorization") != now.expected_authorization) {
      if (!answer(connection, *request, 407,
                  {{"Proxy-Authenticate", "Basic realm=\"velmora-proxy\""}},
                  "proxy authentication required\n", close)) {
        return;
      }
      continue;
    }
    if (now.fixed) {
      if (!answer(connection, *request, now.fixed->status, now.fixed->headers, now.fixed->body,
                  close))
        return;
      continue;
    }
    if (request->method == "CONNECT") {
      if (!now.allow_connect) {
        answer(connection, *request, 403, {}, "tunnelling refused\n", true);
        return;
      }
      tunnel(connection, reader, *request, now);
      return;
    }
    forward(connection, *request, now);
    return;
  }
}

// Returns whether the connection can take another request: false after a failed write or when
// close was asked for.
bool TestProxy::State::answer(Connection& connection, const RecordedRequest& request, int status,
                              const HeaderList& headers, std::string_view body, bool close) {
  std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason_phrase(status) + "\r\n";
  for (const auto& [name, value] : headers)
    text.append(name).append(": ").append(value).append("\r\n");
  text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  if (close) text += "Connection: close\r\n";
  text += "\r\n";
  // A HEAD answer announces the length but must not carry the body, or the client would take it
  // for the start of the next response.
  if (request.method != "HEAD") text += body;
  return connection.write_all(text) && !close;
}

std::optional<std::uint16_t> TestProxy::State::upstream_port(const Settings& settings,
                                                             const Authority& to) const {
  if (settings.route_all_to) return settings.route_all_to;
  if (to.host == "127.0.0.1" || equals_ignoring_case(to.host, "localhost")) return to.port;
  return std::nullopt;
}

void TestProxy::State::forward(Connection& connection, const RecordedRequest& request,
                               const Settings& settings) {
  constexpr std::string_view kScheme = "http://";
  std::string_view target = request.target;
  if (target.size() < kScheme.size() ||
      !equals_ignoring_case(target.substr(0, kScheme.size()), kScheme)) {
    answer(connection, request, 400, {}, "absolute-form target expected\n", true);
    return;
  }
  target.remove_prefix(kScheme.size());
  const auto path_at = target.find_first_of("/?");
  const auto authority = parse_authority(target.substr(0, path_at));
  std::string path = path_at == std::string_view::npos ? "/" : std::string(target.substr(path_at));
  // When the query follows the host directly, as in host?q=1, the origin is sent /?q=1.
  if (path.front() == '?') path.insert(0, "/");
  const auto port = authority ? upstream_port(settings, *authority) : std::nullopt;
  const int upstream = port ? connection.connect_loopback(*port) : -1;
  if (upstream < 0) {
    answer(connection, request, 502, {}, "no route to that origin\n", true);
    return;
  }

  std::string outgoing = request.method + " " + path + " HTTP/1.1\r\n";
  for (const auto& [name, value] : request.headers) {
    if (!is_hop_by_hop(name)) outgoing.append(name).append(": ").append(value).append("\r\n");
  }
  if (!request.body.empty() || request.header("Content-Length")) {
    outgoing += "Content-Length: " + std::to_string(request.body.size()) + "\r\n";
  }
  // Asks the origin to close after its answer; that close is what ends the relay loop at the
  // bottom.
  outgoing += "Connection: close\r\n\r\n";
  outgoing += request.body;
  if (!send_all(upstream, outgoing)) {
    answer(connection, request, 502, {}, "origin refused the request\n", true);
    return;
  }

  std::string received;
  std::array<char, 16 * 1024> chunk{};
  std::size_t head_end = std::string::npos;
  while (head_end == std::string::npos) {
    const std::size_t got = receive(upstream, chunk);
    if (got == 0) {
      answer(connection, request, 502, {}, "origin closed without an answer\n", true);
      return;
    }
    received.append(chunk.data(), got);
    // Searches all bytes so far, because the blank line may be split between two reads. What
    // follows it is already body and is passed on separately.
    head_end = received.find("\r\n\r\n");
  }
  if (!connection.write_all(
          close_delimited_head(std::string_view(received).substr(0, head_end + 4))) ||
      !connection.write_all(std::string_view(received).substr(head_end + 4))) {
    return;
  }
  for (;;) {
    const std::size_t got = receive(upstream, chunk);
    if (got == 0 || !connection.write_all(std::string_view(chunk.data(), got))) return;
  }
}

void TestProxy::State::tunnel(Connection& connection, RequestReader& reader,
                              const RecordedRequest& request, const Settings& settings) {
  const auto authority = parse_authority(request.target);
  const auto port = authority ? upstream_port(settings, *authority) : std::nullopt;
  const int upstream = port ? connection.connect_loopback(*port) : -1;
  if (upstream < 0) {
    answer(connection, request, 502, {}, "no route to that origin\n", true);
    return;
  }
  // Bytes the client sent right after its CONNECT may already sit in the reader's buffer; they go
  // upstream first, or the tunnel would lose them.
  if (!connection.write_all("HTTP/1.1 200 Connection established\r\n\r\n") ||
      !send_all(upstream, reader.take_buffered())) {
    return;
  }
  const int client = connection.native_handle();
  std::array<pollfd, 2> sides{pollfd{client, POLLIN, 0}, pollfd{upstream, POLLIN, 0}};
  std::array<char, 16 * 1024> chunk{};
  while (!listener.stopping()) {
    if (::poll(sides.data(), sides.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (std::size_t i = 0; i < sides.size(); ++i) {
      // Any event, hang-up or error included, leads to a read; end of stream on either side then
      // ends the tunnel for both.
      if (sides[i].revents == 0) continue;
      const std::size_t got = receive(sides[i].fd, chunk);
      if (got == 0 || !send_all(sides[1 - i].fd, std::string_view(chunk.data(), got))) return;
    }
  }
}

TestProxy::TestProxy() : state_(std::make_unique<State>()) {}

TestProxy::~TestProxy() {
  stop();
}

void TestProxy::stop() {
  state_->listener.stop();
}

std::uint16_t TestProxy::port() const {
  return state_->listener.port();
}

std::string TestProxy::url() const {
  return "http://127.0.0.1:" + std::to_string(port());
}

void TestProxy::route_all_to(std::uint16_t port) {
  std::lock_guard lock(state_->mutex);
  state_->settings.route_all_to = port;
}

void TestProxy::answer_fixed(int status, std::string body, HeaderList headers) {
  std::lock_guard lock(state_->mutex);
  // Replaces the previous fixed answer as a whole; no setter here turns it off again.
  state_->settings.fixed = FixedAnswer{status, std::move(body), std::move(headers)};
}

void TestProxy::require_auth(std::string user, std::string password) {
  std::lock_guard lock(state_->mutex);
  // The value is built once here, so handle() compares complete header values and has nothing to
  // decode.
  state_->settings.expected_authorization = "Basic " + base64_encode(user + ":" + password);
}

void TestProxy::allow_connect(bool allowed) {
  std::lock_guard lock(state_->mutex);
  state_->settings.allow_connect = allowed;
}

std::vector<RecordedRequest> TestProxy::requests() const {
  return state_->log.snapshot();
}

std::size_t TestProxy::request_count() const {
  return state_->log.size();
}

bool TestProxy::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  return state_->log.wait_for(count, timeout);
}

}  // namespace velmora::testkit
