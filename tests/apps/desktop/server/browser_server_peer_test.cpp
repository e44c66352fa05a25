#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <map>
#include <optional>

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
// came back; with `close_at_once` the child closes its socket right after
// sending and reads nothing. The child makes system calls only: it was
// forked from a process with threads.
PeerOutcome exchange_as(uid_t uid, int family, std::uint16_t port, const std::string& request,
                        bool close_at_once = false) {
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
      if (close_at_once) {
        // Once the server's kernel has taken our FIN (FIN_WAIT2), closing
        // turns the socket into the TIME_WAIT form the kernel reports as
        // uid 0: what a burst of such clients meets all the time.
        ::shutdown(fd, SHUT_WR);
        for (int i = 0; i < 5000; ++i) {
          tcp_info info{};
          socklen_t size = sizeof info;
          if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
              info.tcpi_state == TCP_FIN_WAIT2) {
            break;
          }
          ::usleep(1000);
        }
      }
      for (; !close_at_once;) {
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
    ::close(fd);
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

// A foreign client that sends a whole request and closes at once leaves a
// socket no process holds, which the kernel reports as uid 0: running as
// root, the server took it for its own user's.
TEST_F(PeerOwner, AForeignPeerThatClosedBeforeTheLookupIsNotServed) {
  std::vector<int> families{AF_INET};
  if (has_ipv6_loopback()) families.push_back(AF_INET6);
  std::size_t refusals_expected = 0;
  for (int family : families) {
    SCOPED_TRACE(family == AF_INET ? "IPv4" : "IPv6");
    // A streaming address: a pause that runs writes Paused at once, with no
    // transfer to stop.
    const Download running = store_download(DownloadStatus::Downloading, "live.m3u8");
    std::promise<void> peer_gone;
    std::shared_future<void> gone = peer_gone.get_future().share();
    server_->stop();
    BrowserServer::Options options;
    options.before_peer_lookup = [gone] { gone.wait(); };
    start_server(options);

    const std::string pause = fmt::format(
        "POST /api/downloads/{}/pause HTTP/1.1\r\nHost: localhost:{}\r\nContent-Length: "
        "0\r\n\r\n",
        uuid_text(running.id), port());
    const auto foreign = exchange_as(nobody, family, port(), pause, /*close_at_once=*/true);
    peer_gone.set_value();
    ASSERT_TRUE(foreign.connected);

    const auto status = [&] {
      auto stored = core_->download_manager->pool()->get_download(running.id);
      return stored.ok() && stored.value() ? stored.value()->status : DownloadStatus::Failed;
    };
    const auto refusals = [&] {
      std::size_t lines = 0;
      for (const auto& entry : logs_.entries()) {
        lines += entry.text.find("the socket is held by no process") != std::string::npos;
      }
      return lines;
    };
    ++refusals_expected;
    EXPECT_TRUE(eventually_true([&] {
      return refusals() == refusals_expected || status() != DownloadStatus::Downloading;
    })) << logs_.dump();
    EXPECT_EQ(status(), DownloadStatus::Downloading);
    EXPECT_EQ(refusals(), refusals_expected) << logs_.dump();
  }
  EXPECT_TRUE(shell_->emitted().empty());
}

SocketEnds ends_of(const sockaddr_storage& local, const sockaddr_storage& peer) {
  SocketEnds ends;
  ends.local = local;
  ends.peer = peer;
  return ends;
}

sockaddr_storage ipv4_mapped_loopback(std::uint16_t port) {
  auto address = loopback(AF_INET6, port);
  inet_pton(AF_INET6, "::ffff:127.0.0.1", &reinterpret_cast<sockaddr_in6&>(address).sin6_addr);
  return address;
}

// One kernel answer to an exact lookup: the peer's socket as the kernel
// describes it.
std::string diag_reply(const SocketEnds& ends, std::uint32_t uid, std::uint32_t inode) {
  struct {
    nlmsghdr header;
    inet_diag_msg socket;
  } reply{};
  reply.header.nlmsg_len = sizeof reply;
  reply.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  reply.socket.idiag_family = static_cast<std::uint8_t>(ends.peer.ss_family);
  reply.socket.idiag_state = inode == 0 ? 6 : 1;  // TCP_TIME_WAIT, TCP_ESTABLISHED
  const auto copy = [](const sockaddr_storage& address, __be32(&out)[4], __be16& port) {
    if (address.ss_family == AF_INET) {
      out[0] = reinterpret_cast<const sockaddr_in&>(address).sin_addr.s_addr;
      port = reinterpret_cast<const sockaddr_in&>(address).sin_port;
    } else {
      std::memcpy(out, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, 16);
      port = reinterpret_cast<const sockaddr_in6&>(address).sin6_port;
    }
  };
  copy(ends.peer, reply.socket.id.idiag_src, reply.socket.id.idiag_sport);
  copy(ends.local, reply.socket.id.idiag_dst, reply.socket.id.idiag_dport);
  reply.socket.idiag_uid = uid;
  reply.socket.idiag_inode = inode;
  return std::string(reinterpret_cast<const char*>(&reply), sizeof reply);
}

// A socket whose inode is 0 belongs to no process: the kernel's uid 0 for
// it is no owner, whatever the address form and whichever source answers.
TEST(PeerOwnerTable, ASocketHeldByNoProcessHasNoOwner) {
  struct Form {
    const char* name;
    SocketEnds ends;
    std::string local_text;  // /proc's form of the peer's own end, then ours
    std::string remote_text;
  };
  const Form forms[] = {
      {"IPv4", ends_of(loopback(AF_INET, 7899), loopback(AF_INET, 40000)), "0100007F:9C40",
       "0100007F:1EDB"},
      {"IPv6", ends_of(loopback(AF_INET6, 7899), loopback(AF_INET6, 40000)),
       "00000000000000000000000001000000:9C40", "00000000000000000000000001000000:1EDB"},
      {"IPv4-mapped", ends_of(ipv4_mapped_loopback(7899), ipv4_mapped_loopback(40000)),
       "0000000000000000FFFF00000100007F:9C40", "0000000000000000FFFF00000100007F:1EDB"},
  };
  struct Answer {
    std::uint32_t uid;
    std::uint32_t inode;
    std::optional<uid_t> owner;
  };
  const Answer answers[] = {
      {0, 0, std::nullopt},      // orphaned or TIME_WAIT: the kernel says uid 0
      {65534, 0, std::nullopt},  // a closed socket's uid is no better
      {0, 4242, 0u},             // root's own live socket
      {65534, 4243, 65534u},
  };
  for (const Form& form : forms) {
    for (const Answer& answer : answers) {
      SCOPED_TRACE(fmt::format("{} uid {} inode {}", form.name, answer.uid, answer.inode));
      const auto from_netlink =
          read_sock_diag_reply(diag_reply(form.ends, answer.uid, answer.inode));
      const std::string table = fmt::format(
          "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
          "timeout inode\n"
          "   0: {} {} 06 00000000:00000000 03:00000F2B 00000000 {:>6} 0 {}\n",
          form.local_text, form.remote_text, answer.uid, answer.inode);
      const auto from_proc = find_owner_in_proc_table(table, form.ends);
      if (answer.owner) {
        ASSERT_TRUE(from_netlink.ok()) << from_netlink.error().text;
        EXPECT_EQ(from_netlink.value(), *answer.owner);
        ASSERT_TRUE(from_proc.ok()) << from_proc.error();
        EXPECT_EQ(from_proc.value(), *answer.owner);
      } else {
        ASSERT_FALSE(from_netlink.ok());
        // Not a refusal of the question: /proc would only say the same.
        EXPECT_FALSE(from_netlink.error().refused);
        EXPECT_EQ(from_netlink.error().text,
                  "netlink: the socket is held by no process (its program closed it)");
        ASSERT_FALSE(from_proc.ok());
        EXPECT_EQ(from_proc.error(), "the socket is held by no process (its program closed it)");
      }
    }
  }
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

// With netlink refused, a burst of peers is judged from one read of each
// /proc table: a flood of thousands of orphaned connections once read the
// whole table (tens of thousands of lines) once per connection.
TEST(PeerOwnerTable, ABurstIsJudgedFromOneReadOfEachTable) {
  constexpr std::uint16_t server_port = 7899;  // 0x1EDB
  constexpr int peers_per_family = 1000;
  std::vector<SocketEnds> burst;
  std::string v4 = "  sl  local_address rem_address   st\n";
  std::string v6 = "  sl  local_address remote_address st\n";
  auto line = [](std::string own, std::string far, int uid, int inode) {
    return fmt::format("   0: {} {} 01 00000000:00000000 00:00000000 00000000 {:>5} 0 {}\n", own,
                       far, uid, inode);
  };
  const std::string v4_server = "0100007F:1EDB";
  const std::string v6_server = "00000000000000000000000001000000:1EDB";
  // Each peer's own entry, an orphan every fifth, and our end of each
  // connection, which must not be taken for the peer's.
  for (int i = 0; i < peers_per_family; ++i) {
    const auto peer_port = static_cast<std::uint16_t>(40000 + i);
    const int inode = i % 5 == 0 ? 0 : i + 1;
    burst.push_back(SocketEnds{loopback(AF_INET, server_port), loopback(AF_INET, peer_port)});
    v4 += line(fmt::format("0100007F:{:04X}", peer_port), v4_server, 1000 + i % 3, inode);
    v4 += line(v4_server, fmt::format("0100007F:{:04X}", peer_port), 4242, i + 7);
    burst.push_back(SocketEnds{loopback(AF_INET6, server_port), loopback(AF_INET6, peer_port)});
    v6 += line(fmt::format("00000000000000000000000001000000:{:04X}", peer_port), v6_server,
               2000 + i % 3, inode);
  }
  // A peer missing from its table.
  burst.push_back(SocketEnds{loopback(AF_INET, server_port), loopback(AF_INET, 39999)});

  std::map<std::string, int> reads;
  int asked = 0;
  OwnerSources sources;
  sources.ask_netlink = [&](const SocketEnds&) -> Result<uid_t, SockDiagFailure> {
    ++asked;
    return fail(SockDiagFailure{true, "netlink: Permission denied (os error 13)"});
  };
  sources.read_table = [&](const char* path) -> std::optional<std::string> {
    ++reads[path];
    return std::string(path) == "/proc/net/tcp" ? v4 : v6;
  };
  const auto owners = peer_socket_owners(burst, sources);
  EXPECT_EQ(reads, (std::map<std::string, int>{{"/proc/net/tcp", 1}, {"/proc/net/tcp6", 1}}));
  // The kernel that refused the first question is not asked again.
  EXPECT_EQ(asked, 1);
  ASSERT_EQ(owners.size(), burst.size());
  for (int i = 0; i < peers_per_family; ++i) {
    for (const int family : {0, 1}) {
      SCOPED_TRACE(fmt::format("peer {} {}", i, family == 0 ? "IPv4" : "IPv6"));
      const auto& owner = owners[static_cast<std::size_t>(2 * i + family)];
      const char* path = family == 0 ? "/proc/net/tcp" : "/proc/net/tcp6";
      if (i % 5 == 0) {
        ASSERT_FALSE(owner.ok());
        EXPECT_EQ(owner.error(),
                  fmt::format("netlink: Permission denied (os error 13); {}: the socket is held "
                              "by no process (its program closed it)",
                              path));
      } else {
        ASSERT_TRUE(owner.ok()) << owner.error();
        EXPECT_EQ(owner.value(), static_cast<uid_t>((family == 0 ? 1000 : 2000) + i % 3));
      }
    }
  }
  ASSERT_FALSE(owners.back().ok());
  EXPECT_EQ(owners.back().error(),
            "netlink: Permission denied (os error 13); /proc/net/tcp: no such socket");
}

// The flood the fallback must clear: 8,000 orphaned connections (their
// programs closed them: inode 0) among 25,000 sockets, judged from one
// read of the table and one netlink question, every one of them refused
// and every peer still held found.
TEST(PeerOwnerTable, EightThousandOrphansInATableOf25000LinesTakeOneRead) {
  constexpr int orphans = 8000;
  constexpr int held = 200;
  constexpr int lines = 25000;
  const std::string server = "0100007F:1EDB";
  std::string table = "  sl  local_address rem_address   st\n";
  table.reserve(static_cast<std::size_t>(lines) * 160);
  auto line = [&](std::uint32_t address, std::uint16_t port, const std::string& far, int uid,
                  int inode) {
    table += fmt::format(
        "{:>5}: {:08X}:{:04X} {} 01 00000000:00000000 00:00000000 00000000 {:>5} 0 {} 1 "
        "0000000000000000 20 4 30 10 -1\n",
        0, address, port, far, uid, inode);
  };
  std::vector<SocketEnds> burst;
  int written = 0;
  // Peers at 127.0.0.1, on ports from 20000 on; the rest of the machine's
  // sockets at other loopback addresses, which no peer of ours uses.
  for (int i = 0; i < orphans + held; ++i) {
    const auto port = static_cast<std::uint16_t>(20000 + i);
    burst.push_back(SocketEnds{loopback(AF_INET, 7899), loopback(AF_INET, port)});
    line(0x0100007F, port, server, i < orphans ? 0 : 1000, i < orphans ? 0 : i + 1);
    ++written;
  }
  for (int i = 0; written < lines; ++i, ++written) {
    line(0x0200007F + static_cast<std::uint32_t>(i / 30000), static_cast<std::uint16_t>(i % 30000),
         "0300007F:0050", 1000, i + 100000);
  }
  int asked = 0;
  int reads = 0;
  OwnerSources sources;
  sources.ask_netlink = [&](const SocketEnds&) -> Result<uid_t, SockDiagFailure> {
    ++asked;
    return fail(SockDiagFailure{true, "netlink: Operation not permitted (os error 1)"});
  };
  sources.read_table = [&](const char* path) -> std::optional<std::string> {
    ++reads;
    EXPECT_STREQ(path, "/proc/net/tcp");
    return table;
  };
  const auto owners = peer_socket_owners(burst, sources);
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(asked, 1);
  ASSERT_EQ(owners.size(), burst.size());
  std::size_t refused = 0;
  std::size_t found = 0;
  for (const auto& owner : owners) {
    refused += !owner.ok() && owner.error().find("held by no process") != std::string::npos;
    found += owner.ok() && owner.value() == 1000u;
  }
  EXPECT_EQ(refused, static_cast<std::size_t>(orphans));
  EXPECT_EQ(found, static_cast<std::size_t>(held));
}

// A measurement, not a check (run it by name): the fallback's cost on the
// kernel's own table. 8,000 peers that closed their end at once (orphans
// no process holds) and 4,500 idle connections besides fill /proc/net/tcp
// to about 25,000 lines; the burst is judged with netlink refused.
TEST(PeerOwnerBench, DISABLED_EightThousandOrphansOnTheRealTable) {
  constexpr int orphans = 8000;
  constexpr int idle_pairs = 4500;
  const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  auto address = loopback(AF_INET, 0);
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof(sockaddr_in)), 0);
  ASSERT_EQ(::listen(server, 4096), 0);
  socklen_t length = sizeof address;
  ::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);
  std::vector<int> held;
  auto connect_one = [&]() -> int {
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(sockaddr_in)) != 0) {
      ::close(client);
      return -1;
    }
    return client;
  };
  std::vector<SocketEnds> burst;
  for (int i = 0; i < orphans + idle_pairs; ++i) {
    const int client = connect_one();
    ASSERT_GE(client, 0) << i;
    const int accepted = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(accepted, 0) << i;
    held.push_back(accepted);
    if (i < orphans) {
      auto ends = socket_ends(accepted);
      ASSERT_TRUE(ends.ok());
      burst.push_back(ends.value());
      ::close(client);
    } else {
      held.push_back(client);
    }
  }
  OwnerSources sources = kernel_owner_sources();
  const auto read_table = sources.read_table;
  std::size_t lines = 0;
  sources.ask_netlink = [](const SocketEnds&) -> Result<uid_t, SockDiagFailure> {
    return fail(SockDiagFailure{true, "netlink: refused for the measurement"});
  };
  sources.read_table = [&](const char* path) {
    auto table = read_table(path);
    if (table) lines = static_cast<std::size_t>(std::count(table->begin(), table->end(), '\n'));
    return table;
  };
  const auto read_started = std::chrono::steady_clock::now();
  const auto table = read_table("/proc/net/tcp");
  const auto read_took = std::chrono::steady_clock::now() - read_started;
  ASSERT_TRUE(table);
  const auto started = std::chrono::steady_clock::now();
  const auto owners = peer_socket_owners(burst, sources);
  const auto took = std::chrono::steady_clock::now() - started;
  std::size_t refused = 0;
  for (const auto& owner : owners) refused += !owner.ok();
  const auto ms = [](auto duration) {
    return std::chrono::duration_cast<std::chrono::microseconds>(duration).count() / 1000.0;
  };
  std::printf("table of %zu lines: read in %.1f ms; %zu peers judged (%zu refused) in %.1f ms\n",
              lines, ms(read_took), burst.size(), refused, ms(took));
  EXPECT_EQ(refused, burst.size());
  for (int fd : held) ::close(fd);
  ::close(server);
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
