#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "apps/desktop/server/descriptor_ceiling.hpp"
#include "apps/desktop/server/peer_owner.hpp"
#include "tests/apps/desktop/server/server_fixture.hpp"
#include "tests/support/idle_peers.hpp"

namespace velmora::testkit {
namespace {

using namespace std::chrono_literals;

// Peers that send a pipeline of requests (as much as the socket takes) and
// never read, with a receive buffer so small that answers back up at once.
class UnreadPipelines {
 public:
  UnreadPipelines(std::uint16_t port, std::size_t count, std::string pipeline)
      : port_(port), pipeline_(std::move(pipeline)) {
    for (std::size_t i = 0; i < count; ++i) {
      const int fd = open_one();
      if (fd < 0) break;
      fds_.push_back(fd);
    }
  }
  ~UnreadPipelines() {
    for (int fd : fds_) ::close(fd);
  }
  std::size_t size() const { return fds_.size(); }

  // How many the server has closed. A closed end that still holds our
  // unread answers cannot send its FIN: its socket is looked up instead,
  // which no process holds any more once the server has closed it.
  std::size_t closed_by_server() const {
    const auto table = kernel_owner_sources().read_table("/proc/net/tcp");
    if (!table) return 0;
    std::size_t count = 0;
    for (int fd : fds_) {
      const auto ends = socket_ends(fd);
      // Our peer's socket is the server's end of the connection.
      count += !ends || !find_owner_in_proc_table(*table, ends.value()).ok();
    }
    return count;
  }

  // The most bytes the server's end of any peer holds unacknowledged: its
  // answers that the peer has not taken (/proc/net/tcp's tx_queue).
  std::size_t largest_server_backlog() const {
    const auto table = kernel_owner_sources().read_table("/proc/net/tcp");
    if (!table) return 0;
    std::size_t largest = 0;
    for (int fd : fds_) {
      const auto ends = socket_ends(fd);
      if (!ends) continue;
      // The server's end: its own address first, then ours.
      const std::string key = proc_text(ends.value().peer) + " " + proc_text(ends.value().local);
      const auto at = table->find(key);
      if (at == std::string::npos) continue;
      // "local remote st tx_queue:rx_queue": tx_queue is 8 hex digits.
      const auto queues = table->find(' ', at + key.size() + 1);
      if (queues == std::string::npos) continue;
      largest =
          std::max<std::size_t>(largest, std::stoul(table->substr(queues + 1, 8), nullptr, 16));
    }
    return largest;
  }

  // Replaces each peer the server has closed.
  std::size_t reopen_closed() {
    std::size_t reopened = 0;
    for (int& fd : fds_) {
      if (!is_closed(fd)) continue;
      const int fresh = open_one();
      if (fresh < 0) continue;
      ::close(fd);
      fd = fresh;
      ++reopened;
    }
    return reopened;
  }

 private:
  static std::string proc_text(const sockaddr_storage& address) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    return fmt::format("{:08X}:{:04X}", v4.sin_addr.s_addr, ntohs(v4.sin_port));
  }

  static bool is_closed(int fd) {
    pollfd entry{fd, POLLRDHUP, 0};
    return ::poll(&entry, 1, 0) == 1 && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
  }

  int open_one() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      return -1;
    }
    ::send(fd, pipeline_.data(), pipeline_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    return fd;
  }

  std::uint16_t port_;
  std::string pipeline_;
  std::vector<int> fds_;
};

class Limits : public BrowserServerFixture {
 protected:
  void SetUp() override {
    BrowserServerFixture::SetUp();
    raise_own_descriptor_limit();
    restart({});
  }

  // Short time-outs, so that the tests run in moments.
  void restart(ServerLimits limits) {
    server_->stop();
    BrowserServer::Options options;
    options.limits = limits;
    options.limits.header_timeout = 400ms;
    options.limits.body_timeout = 400ms;
    options.limits.idle_timeout = 800ms;
    options.limits.write_timeout = 800ms;
    options.limits.close_timeout = 300ms;
    start_server(options);
  }
};

TEST_F(Limits, ThousandsOfIdleConnectionsNeitherStarveNorStay) {
  IdlePeers idle(port(), 1100);
  ASSERT_EQ(idle.size(), 1100u);
  // A fresh client is answered while the idle ones are still open.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(get("/ping").body, "pong") << i;
  EXPECT_TRUE(eventually_true([&] { return idle.closed() == idle.size(); }));
  EXPECT_EQ(get("/ping").body, "pong");
  const auto crowded = logs_.find("The browser integration server has 64 connections open");
  ASSERT_TRUE(crowded.has_value()) << logs_.dump();
  EXPECT_EQ(crowded->level, spdlog::level::warn);
}

// Idle peers in a process of their own, as a flood from outside would be:
// in this one their descriptors would count against our limit. The child
// ends with 0 once the server has closed every one, 1 if it has not after a
// minute, 2 if the peers could not all connect.
pid_t fork_idle_peers(std::uint16_t port, std::size_t count) {
  const pid_t child = ::fork();
  if (child != 0) return child;
  raise_own_descriptor_limit();
  IdlePeers idle(port, count);
  if (idle.size() != count) ::_exit(2);
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (idle.closed() != idle.size()) {
    if (std::chrono::steady_clock::now() > deadline) ::_exit(1);
    std::this_thread::sleep_for(20ms);
  }
  ::_exit(0);
}

// Lowers this process's soft descriptor limit for one test.
class SoftDescriptorLimit {
 public:
  explicit SoftDescriptorLimit(rlim_t soft) {
    ::getrlimit(RLIMIT_NOFILE, &before_);
    rlimit lowered = before_;
    lowered.rlim_cur = soft;
    ::setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~SoftDescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &before_); }
  SoftDescriptorLimit(const SoftDescriptorLimit&) = delete;
  SoftDescriptorLimit& operator=(const SoftDescriptorLimit&) = delete;

 private:
  rlimit before_{};
};

// Whether `count` more descriptors can be opened at once.
bool can_open_descriptors(std::size_t count) {
  std::vector<int> opened;
  for (std::size_t i = 0; i < count; ++i) {
    const int fd = ::eventfd(0, EFD_CLOEXEC);
    if (fd < 0) break;
    opened.push_back(fd);
  }
  for (int fd : opened) ::close(fd);
  return opened.size() == count;
}

// More idle peers than the process has descriptors (a desktop session's
// limit is 1024; here 512): the server stops taking them from its backlog
// at three quarters of the limit, so the rest of the program (the window's
// web engine receives each painted frame as a descriptor) never runs out,
// and the server's own owner lookups never fail for want of one.
TEST_F(Limits, AFloodLeavesDescriptorsForTheRestOfTheProgram) {
  const SoftDescriptorLimit lowered(512);
  const pid_t flood = fork_idle_peers(port(), 1100);
  ASSERT_GT(flood, 0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(get("/ping").body, "pong") << i;
  // Until the server has closed every idle peer, a hundred descriptors
  // stay free for the rest of the program.
  std::size_t starved = 0;
  int status = -1;
  const bool ended = eventually_true(
      [&] {
        starved += !can_open_descriptors(100);
        return ::waitpid(flood, &status, WNOHANG) == flood;
      },
      90s);
  if (!ended) {
    ::kill(flood, SIGKILL);
    ::waitpid(flood, &status, 0);
  }
  ASSERT_TRUE(ended);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(starved, 0u);
  EXPECT_EQ(get("/ping").body, "pong");
  EXPECT_FALSE(logs_.contains("Too many open files")) << logs_.dump();
}

TEST(DescriptorCeiling, KeepsAQuarterOfTheLimitAndAtLeast256WhileTheServerHasHalf) {
  const std::pair<rlim_t, int> cases[] = {
      {1024, 768},
      {4096, 3072},
      {524288, 393216},
      {512, 256},
      {300, 150},
      {64, 32},
      {RLIM_INFINITY, 1610612736},  // the largest int, less a quarter
  };
  for (const auto& [limit, ceiling] : cases) {
    EXPECT_EQ(descriptor_ceiling(limit), ceiling) << limit;
  }
}

// Each kind of idleness ends with the connection closed by its time-out.
TEST_F(Limits, IdleConnectionsAreClosedByTheirTimeOuts) {
  const std::string h = "Host: " + host() + "\r\n";
  const std::pair<const char*, std::string> cases[] = {
      {"nothing sent", ""},
      {"headers never finished", "GET /ping HTTP/1.1\r\n" + h},
      {"kept alive after an answer", "GET /ping HTTP/1.1\r\n" + h + "\r\n"},
      {"body never sent", "POST /api/show-dialog HTTP/1.1\r\n" + h +
                              "Content-Type: application/json\r\nContent-Length: 20\r\n\r\n{"},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    IdlePeers peer(port(), 1, bytes);
    ASSERT_EQ(peer.size(), 1u);
    EXPECT_TRUE(eventually_true([&] { return peer.closed() == 1; }));
  }
}

// Pings for a few time-outs' length while `flood` renews itself; answers
// how many went unanswered, of how many.
template <typename Flood>
std::pair<std::size_t, std::size_t> ping_under(std::uint16_t port, const std::string& host,
                                               Flood flood) {
  std::atomic<bool> stop{false};
  std::thread flooding([&] {
    while (!stop) {
      flood();
      std::this_thread::sleep_for(1ms);
    }
  });
  const auto end = std::chrono::steady_clock::now() + 3s;
  std::size_t pings = 0;
  std::size_t unanswered = 0;
  while (std::chrono::steady_clock::now() < end) {
    const std::string answer = raw_exchange(
        port, "GET /ping HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n", 1000ms);
    ++pings;
    unanswered += answer.find("\r\n\r\npong") == std::string::npos;
  }
  stop = true;
  flooding.join();
  return {unanswered, pings};
}

// Peers that send whole headers and hold their bodies, reopened as soon as
// the server closes them, never keep the extension's /ping out: a
// connection waiting for its body gives its slot up like one waiting for
// its headers, and its body has its own time-out. With more such peers
// than slots, a ping whose request is in but not yet read keeps its slot.
TEST_F(Limits, HeldBodiesNeitherKeepThePingOutNorStay) {
  const std::string held = "POST /api/show-dialog HTTP/1.1\r\nHost: " + host() +
                           "\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n";
  for (const std::size_t count : {64u, 200u}) {
    SCOPED_TRACE(count);
    IdlePeers peers(port(), count, held);
    ASSERT_EQ(peers.size(), count);
    std::atomic<std::size_t> reopened{0};
    const auto [unanswered, pings] =
        ping_under(port(), host(), [&] { reopened += peers.reopen_closed(); });
    RecordProperty(fmt::format("pings_under_{}_held_bodies", count), std::to_string(pings));
    EXPECT_EQ(unanswered, 0u) << "of " << pings << " pings";
    EXPECT_GT(reopened.load(), 0u);
    EXPECT_TRUE(eventually_true([&] { return peers.closed() == peers.size(); }));
  }
  EXPECT_TRUE(shell_->emitted().empty());
}

// A connection of our own to the server: everything it writes goes out at
// once; `read_until` waits for the server's bytes up to a text, `finish`
// for all the server sends until it closes ("" when it closed without a
// word). The limit only keeps a broken server from hanging the test.
class RawClient {
 public:
  explicit RawClient(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~RawClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool connected() const { return fd_ >= 0; }
  void write(std::string_view bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  bool read_until(std::string_view text) {
    while (received_.find(text) == std::string::npos) {
      if (!read_some()) return false;
    }
    return true;
  }
  std::string finish() {
    while (read_some()) {
    }
    return received_;
  }

 private:
  bool read_some() {
    std::array<char, 4096> chunk{};
    pollfd entry{fd_, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(client_limit.count())) != 1) return false;
    const ssize_t got = ::recv(fd_, chunk.data(), chunk.size(), 0);
    if (got <= 0) return false;
    received_.append(chunk.data(), static_cast<std::size_t>(got));
    return true;
  }

  int fd_ = -1;
  std::string received_;
};

// Connections that say nothing (here: one byte of a request line), opened
// in waves, take slots from one another and from everyone else. A
// hand-over whose headers were read and whose body was still on its way
// went first, lost its connection and got no answer (the browser's
// download held for nothing); now it goes only when nothing else can. The
// client waits for "100 Continue", so its headers are read when each wave
// comes. Every hand-over of a fixed number is answered, and each opened
// its dialog.
TEST_F(Limits, AnIdleFloodNeverDropsAHandOver) {
  // The usual time-outs: the body waits for each wave.
  server_->stop();
  start_server();
  constexpr std::size_t hand_overs = 10;
  const std::size_t slots = ServerLimits{}.max_http_connections;
  IdlePeers first(port(), slots, "G");
  ASSERT_EQ(first.size(), slots);
  std::size_t answered = 0;
  for (std::size_t i = 0; i < hand_overs; ++i) {
    SCOPED_TRACE(i);
    const std::string body = fmt::format(R"({{"url":"https://a.test/f{}.bin"}})", i);
    RawClient browser(port());
    ASSERT_TRUE(browser.connected());
    browser.write(fmt::format(
        "POST /api/show-dialog HTTP/1.1\r\nHost: {}\r\nContent-Type: application/json\r\n"
        "Content-Length: {}\r\nExpect: 100-continue\r\nConnection: close\r\n\r\n",
        host(), body.size()));
    ASSERT_TRUE(browser.read_until("100 Continue\r\n\r\n"));
    // A wave as large as the server's slots: every other connection goes.
    IdlePeers wave(port(), slots, "G");
    ASSERT_EQ(wave.size(), slots);
    ASSERT_TRUE(eventually_true([&] { return first.closed() + wave.closed() >= slots; }));
    first.reopen_closed();
    browser.write(body);
    answered +=
        browser.finish().find("\r\n\r\n{\"success\":true,\"error\":null}") != std::string::npos;
  }
  EXPECT_EQ(answered, hand_overs);
  EXPECT_EQ(shell_->emitted().size(), hand_overs);
}

// A process at its thread limit cannot make the thread that judges a burst
// of new connections: the failure once unwound the accept loop, and the
// server never accepted again. The burst is judged on the network thread
// instead, said once, and every connection after it is served too.
TEST_F(Limits, ConnectionsAreServedWhenNoThreadCanBeMade) {
  server_->stop();
  BrowserServer::Options options;
  options.before_thread_start = [] {
    throw std::system_error(EAGAIN, std::generic_category(), "Resource temporarily unavailable");
  };
  start_server(options);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(get("/ping").body, "pong") << i;
  EXPECT_EQ(post_json("/api/show-dialog", R"({"url":"https://a.test/f"})").body,
            R"({"success":true,"error":null})");
  std::size_t said = 0;
  for (const auto& entry : logs_.entries()) {
    if (entry.text.find("No thread to judge new connections on") == std::string::npos) continue;
    ++said;
    EXPECT_EQ(entry.level, spdlog::level::warn);
  }
  EXPECT_EQ(said, 1u) << logs_.dump();
}

// Peers that pipeline requests and never read an answer, reopened as soon
// as the server closes them, never keep the /ping out: a connection whose
// answer waits for its reader gives its slot up, and goes after the write
// time-out.
TEST_F(Limits, UnreadPipelinesNeitherKeepThePingOutNorStay) {
  // Answers of some size, so that the peers' buffers fill at once.
  for (int i = 0; i < 20; ++i) store_download(DownloadStatus::Paused, fmt::format("f{}.bin", i));
  std::string pipeline;
  for (int i = 0; i < 3000; ++i)
    pipeline += "GET /api/downloads HTTP/1.1\r\nHost: " + host() + "\r\n\r\n";
  const std::size_t answer_bytes = get("/api/downloads").body.size() + 512;
  UnreadPipelines peers(port(), 64, pipeline);
  ASSERT_EQ(peers.size(), 64u);
  std::size_t largest_backlog = 0;
  const auto [unanswered, pings] = ping_under(port(), host(), [&] {
    peers.reopen_closed();
    largest_backlog = std::max(largest_backlog, peers.largest_server_backlog());
  });
  RecordProperty("pings_under_64_unread_pipelines", std::to_string(pings));
  EXPECT_EQ(unanswered, 0u) << "of " << pings << " pings";
  // No further request is read while an answer waits for its reader: each
  // connection holds one answer at most, never a socket buffer full.
  EXPECT_GT(largest_backlog, 0u);
  EXPECT_LE(largest_backlog, answer_bytes) << "one answer: " << answer_bytes << " bytes";
  // Every answer left unread ends its connection.
  EXPECT_TRUE(eventually_true([&] { return peers.closed_by_server() == peers.size(); }));
}

TEST_F(Limits, WebSocketsBeyondTheCapAreClosed) {
  std::vector<std::unique_ptr<BrowserWsClient>> open;
  for (int i = 0; i < 16; ++i) {
    open.push_back(BrowserWsClient::connect(port()));
    ASSERT_NE(open.back(), nullptr) << i;
  }
  // Closed without the 101 or anything else.
  EXPECT_EQ(raw_exchange(port(),
                         "GET /ws HTTP/1.1\r\nHost: " + host() +
                             "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                             "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: "
                             "dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
                         1000ms),
            "");
  EXPECT_TRUE(logs_.contains("The browser integration server has 16 WebSockets open"));
  // Plain requests still go through, and a freed place is taken again.
  EXPECT_EQ(get("/ping").body, "pong");
  open.back()->close();
  open.pop_back();
  EXPECT_TRUE(eventually_true([&] { return BrowserWsClient::connect(port()) != nullptr; }));
}

// A peer that never reads takes neither the events nor the close frame:
// the server gives up on it instead of filling socket buffers until the
// ping time-out.
TEST_F(Limits, AWebSocketPeerThatNeverReadsIsClosed) {
  // With room for one WebSocket, the next one gets in once the server has
  // let the silent one go.
  restart({.max_websockets = 1});
  const auto receivers = core_->event_tx.receiver_count();
  IdlePeers peer(
      port(), 1,
      "GET /ws HTTP/1.1\r\nHost: " + host() +
          "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
          "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
  ASSERT_TRUE(eventually_true([&] { return core_->event_tx.receiver_count() > receivers; }));
  const Uuid id = *parse_uuid("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
  for (std::uint64_t i = 0; i < 200'000; ++i) {
    core_->event_tx.send(events::DownloadProgress{id, i, std::nullopt, 1, std::nullopt});
  }
  EXPECT_TRUE(eventually_true([&] { return BrowserWsClient::connect(port()) != nullptr; }));
  EXPECT_TRUE(eventually_true([&] { return peer.closed() == 1; }));
}

}  // namespace
}  // namespace velmora::testkit
