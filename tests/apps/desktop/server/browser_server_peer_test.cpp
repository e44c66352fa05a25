#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "apps/desktop/server/peer_owner.hpp"
#include "tests/apps/desktop/server/server_fixture.hpp"

namespace velmora::testkit {
namespace {

constexpr uid_t nobody = 65534;

sockaddr_storage loopback(int family, std::uint16_t port) {
  sockaddr_storage address{};
  if (family == AF_INET) {
    auto& v4 = reinterpret_cast<sockaddr_in&>(address);
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  } else {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    v6.sin6_addr = in6addr_loopback;
  }
  return address;
}

bool has_ipv6_loopback() {
  const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
  if (fd < 0) return false;
  auto address = loopback(AF_INET6, 0);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(sockaddr_in6)) == 0;
  ::close(fd);
  return bound;
}

struct PeerOutcome {
  bool connected = false;
  bool closed = false;  // the server ended the connection (rather than a time-out)
  std::string received;
};

// Sends `request` from a child process running as `uid` and reports what
// came back. The child makes system calls only: it was forked from a
// process with threads.
PeerOutcome exchange_as(uid_t uid, int family, std::uint16_t port, const std::string& request) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  const auto address = loopback(family, port);
  const socklen_t length = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    if (::syscall(SYS_setgroups, 0, nullptr) != 0 || ::syscall(SYS_setresgid, uid, uid, uid) != 0 ||
        ::syscall(SYS_setresuid, uid, uid, uid) != 0) {
      ::_exit(2);
    }
    char status[2] = {'n', 't'};
    static char received[65536];
    ssize_t total = 0;
    const int fd = ::socket(family, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
      status[0] = 'c';
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
      for (;;) {
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, 5000) <= 0) break;
        const ssize_t n = ::recv(fd, received + total, sizeof received - total, 0);
        if (n <= 0) {
          status[1] = 'e';
          break;
        }
        total += n;
      }
    }
    [[maybe_unused]] auto a = ::write(pipe_fds[1], status, 2);
    [[maybe_unused]] auto b = ::write(pipe_fds[1], received, total);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string out;
  char chunk[4096];
  for (ssize_t n; (n = ::read(pipe_fds[0], chunk, sizeof chunk)) > 0;) out.append(chunk, n);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  PeerOutcome outcome;
  if (out.size() < 2) return outcome;
  outcome.connected = out[0] == 'c';
  outcome.closed = out[1] == 'e';
  outcome.received = out.substr(2);
  return outcome;
}

class PeerOwner : public BrowserServerFixture {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
    BrowserServerFixture::SetUp();
  }

  std::string request_for(std::string_view target, std::string_view extra = "") const {
    return fmt::format("GET {} HTTP/1.1\r\nHost: localhost:{}\r\n{}\r\n", target, port(), extra);
  }
};

TEST_F(PeerOwner, AnotherUserIsClosedWithNothingAnswered) {
  store_download(DownloadStatus::Paused);
  const std::string upgrade =
      "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
  struct Case {
    int family;
    std::string request;
  };
  std::vector<Case> cases{{AF_INET, request_for("/api/downloads")},
                          {AF_INET, request_for("/ws", upgrade)}};
  if (has_ipv6_loopback()) {
    cases.push_back({AF_INET6, request_for("/api/downloads")});
    cases.push_back({AF_INET6, request_for("/ws", upgrade)});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.family == AF_INET ? "IPv4 " + c.request : "IPv6 " + c.request);
    const auto foreign = exchange_as(nobody, c.family, port(), c.request);
    EXPECT_TRUE(foreign.connected);
    EXPECT_TRUE(foreign.closed);
    EXPECT_EQ(foreign.received, "");
    // Our own user, on the same address, is answered as before.
    const auto own = exchange_as(::geteuid(), c.family, port(), c.request);
    EXPECT_NE(own.received.find(c.request.find("/ws") == 4 ? "HTTP/1.1 101" : "HTTP/1.1 200"),
              std::string::npos)
        << own.received;
  }
  EXPECT_TRUE(shell_->emitted().empty());
  const std::string line = "Refused a connection to the browser integration server from user 65534";
  const auto refusal = logs_.find(line);
  ASSERT_TRUE(refusal.has_value()) << logs_.dump();
  EXPECT_EQ(refusal->level, spdlog::level::warn);
  std::size_t lines = 0;
  for (const auto& entry : logs_.entries()) lines += entry.text.find(line) != std::string::npos;
  EXPECT_EQ(lines, 1u) << "one line per peer uid";
}

TEST(PeerOwnerTable, FindsThePeerSocketInProcNetTcp) {
  // The peer 127.0.0.1:40000 talks to our 127.0.0.1:7899 (0x1EDB); the
  // table also holds our own end and the listener, which must not match.
  const std::string v4 =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
      "timeout inode\n"
      "   0: 0100007F:1EDB 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0   0 1\n"
      "   1: 0100007F:1EDB 0100007F:9C40 01 00000000:00000000 00:00000000 00000000     0   0 2\n"
      "   2: 0100007F:9C40 0100007F:1EDB 01 00000000:00000000 00:00000000 00000000  1001   0 3\n";
  SocketEnds ends;
  ends.local = loopback(AF_INET, 7899);
  ends.peer = loopback(AF_INET, 40000);
  auto owner = find_owner_in_proc_table(v4, ends);
  ASSERT_TRUE(owner.ok()) << owner.error();
  EXPECT_EQ(owner.value(), 1001u);

  const std::string v6 =
      "  sl  local_address                         remote_address                        st\n"
      "   0: 00000000000000000000000001000000:9C40 00000000000000000000000001000000:1EDB 01 "
      "00000000:00000000 00:00000000 00000000  65534        0 4\n";
  ends.local = loopback(AF_INET6, 7899);
  ends.peer = loopback(AF_INET6, 40000);
  owner = find_owner_in_proc_table(v6, ends);
  ASSERT_TRUE(owner.ok()) << owner.error();
  EXPECT_EQ(owner.value(), 65534u);

  ends.peer = loopback(AF_INET6, 40001);
  EXPECT_EQ(find_owner_in_proc_table(v6, ends).error(), "no such socket");
}

TEST(PeerOwnerLookup, TheKernelNamesOurOwnUserForALoopbackPeer) {
  for (int family : {AF_INET, AF_INET6}) {
    if (family == AF_INET6 && !has_ipv6_loopback()) continue;
    const int server = ::socket(family, SOCK_STREAM, 0);
    auto address = loopback(family, 0);
    const socklen_t length = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::listen(server, 1), 0);
    socklen_t bound_length = sizeof address;
    ::getsockname(server, reinterpret_cast<sockaddr*>(&address), &bound_length);
    const int client = ::socket(family, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), length), 0);
    const int accepted = ::accept(server, nullptr, nullptr);
    auto ends = socket_ends(accepted);
    ASSERT_TRUE(ends.ok());
    auto owner = peer_socket_owner(ends.value());
    ASSERT_TRUE(owner.ok()) << owner.error();
    EXPECT_EQ(owner.value(), ::geteuid());
    for (int fd : {accepted, client, server}) ::close(fd);
  }
}

}  // namespace
}  // namespace velmora::testkit
