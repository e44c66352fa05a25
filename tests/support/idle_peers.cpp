#include "tests/support/idle_peers.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace velmora::testkit {

IdlePeers::IdlePeers(std::uint16_t port, std::size_t count, std::string_view first_bytes) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (std::size_t i = 0; i < count; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) break;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      break;
    }
    if (!first_bytes.empty()) ::send(fd, first_bytes.data(), first_bytes.size(), MSG_NOSIGNAL);
    fds_.push_back(fd);
  }
  ended_.assign(fds_.size(), false);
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
