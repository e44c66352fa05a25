/*
 * Opens a batch of loopback TCP connections and tracks which of them the server has ended. The
 * constructor fills the descriptor list, closed() drains the live sockets and marks the ended
 * ones, and reopen_closed() uses those marks to choose the slots to replace. The two vectors run
 * in parallel, so one index means the same peer in both.
 */
#include "tests/support/idle_peers.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace velmora::testkit {

IdlePeers::IdlePeers(std::uint16_t port, std::size_t count, std::string_view first_bytes)
    : port_(port), first_bytes_(first_bytes) {
  for (std::size_t i = 0; i < count; ++i) {
    const int fd = open_one();
    // The first failure ends the batch, so size() can be lower than the requested count.
    if (fd < 0) break;
    fds_.push_back(fd);
  }
  ended_.assign(fds_.size(), false);
}

int IdlePeers::open_one() const {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port_);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  if (!first_bytes_.empty()) ::send(fd, first_bytes_.data(), first_bytes_.size(), MSG_NOSIGNAL);
  return fd;
}

std::size_t IdlePeers::reopen_closed() {
  closed();
  std::size_t reopened = 0;
  for (std::size_t i = 0; i < fds_.size(); ++i) {
    if (!ended_[i]) continue;
    const int fd = open_one();
    // A failed attempt keeps the old descriptor and its mark, so a later call tries this slot
    // again.
    if (fd < 0) continue;
    ::close(fds_[i]);
    fds_[i] = fd;
    ended_[i] = false;
    ++reopened;
  }
  return reopened;
}

IdlePeers::~IdlePeers() {
  for (int fd : fds_) ::close(fd);
}

std::size_t IdlePeers::closed() {
  std::size_t count = 0;
  for (std::size_t i = 0; i < fds_.size(); ++i) {
    if (!ended_[i]) {
      char scrap[4096];
      for (;;) {
        const ssize_t n = ::recv(fds_[i], scrap, sizeof scrap, MSG_DONTWAIT);
        if (n > 0) continue;
        // EAGAIN means the peer is still connected with nothing left to read. The mark stays until
        // the slot is reopened.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) ended_[i] = true;
        break;
      }
    }
    count += ended_[i];
  }
  return count;
}

void raise_own_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace velmora::testkit
