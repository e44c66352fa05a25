/*
 * Runs a loopback TCP server in which one thread accepts and each connection gets a thread of its
 * own for the handler. Sockets are filed in open_ under their connection id, so stop() can shut
 * them down from outside and release blocked handlers. mutex_ guards that map, the worker list and
 * the setting of the stop flag. Finished workers are joined at the next accept, the rest in
 * stop().
 */
#include "tests/support/loopback_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace velmora::testkit {

std::size_t Connection::read_some(std::span<char> out) {
  for (;;) {
    const ssize_t got = ::recv(fd_, out.data(), out.size(), 0);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return 0;
  }
}

bool Connection::write_all(std::string_view data) {
  while (!data.empty()) {
    if (listener_.stopping()) return false;
    const ssize_t sent = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A send may take only part of the data: if 4 of 10 bytes went out, the next round sends the
    // other 6, after looking at the stop flag again.
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool Connection::peer_closed() const {
  // POLLRDHUP has to be asked for, while POLLHUP and POLLERR are reported anyway. The zero timeout
  // keeps the call from blocking.
  pollfd state{fd_, POLLRDHUP, 0};
  return ::poll(&state, 1, 0) > 0 && (state.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

int Connection::connect_loopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Filed before connecting, so stop() can reach the socket. From here on serve() closes it, which
  // is why a failed connect below does not.
  if (!listener_.adopt(id_, fd)) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return -1;
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  return fd;
}

bool LoopbackListener::adopt(std::uint64_t id, int fd) {
  std::lock_guard lock(mutex_);
  // stop() sets the flag under this same mutex, so a socket is either in the map when stop() walks
  // it or turned away here.
  if (stopping_) {
    ::close(fd);
    return false;
  }
  open_.emplace(id, fd);
  return true;
}

LoopbackListener::LoopbackListener(Handler handler, std::uint16_t port)
    : handler_(std::move(handler)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::system_error(errno, std::generic_category(), "socket");
  if (port != 0) {
    // A fixed port is bound again run after run; connections of the last
    // run still in TIME_WAIT must not keep it.
    const int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  socklen_t length = sizeof(address);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listen_fd_, SOMAXCONN) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // Saved first, because close() may overwrite errno.
    const int error = errno;
    ::close(listen_fd_);
    throw std::system_error(error, std::generic_category(), "bind 127.0.0.1");
  }
  // For port 0 the kernel picks the port, and getsockname() has written that choice into address.
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackListener::~LoopbackListener() {
  stop();
}

void LoopbackListener::accept_loop() {
  for (;;) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    // Tested before fd, because a connection accepted just as stop() begins is not in open_ yet
    // and has to be closed here.
    if (stopping_) {
      if (fd >= 0) ::close(fd);
      return;
    }
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    // Small writes (a header block, a throttled slice) must leave at once.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    // Called before the lock below is taken, since it locks mutex_ itself.
    reap_finished();
    const std::uint64_t id = ++accepted_;
    auto connection = std::make_shared<Connection>(*this, fd, id);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    // Held until both the socket and the worker are filed. serve() needs this mutex to collect its
    // sockets, so even a handler that returns at once finds its entry.
    std::lock_guard lock(mutex_);
    open_.emplace(id, fd);
    workers_.push_back(
        {std::thread([this, connection, finished] { serve(connection, finished); }), finished});
  }
}

void LoopbackListener::serve(std::shared_ptr<Connection> connection,
                             std::shared_ptr<std::atomic<bool>> finished) {
  handler_(*connection);
  std::vector<int> sockets;
  {
    std::lock_guard lock(mutex_);
    const auto [first, last] = open_.equal_range(connection->id());
    for (auto it = first; it != last; ++it) sockets.push_back(it->second);
    open_.erase(first, last);
  }
  // Removed from open_ before closing, so stop() never touches a reused fd.
  if (connection->resets()) {
    // Lingering with a zero timeout makes close() send a reset. It is set on the accepted socket
    // only, not on upstream ones.
    const linger abortive{1, 0};
    ::setsockopt(connection->native_handle(), SOL_SOCKET, SO_LINGER, &abortive, sizeof(abortive));
  }
  for (const int fd : sockets) ::close(fd);
  // Set last, so reap_finished() joins only threads that have nothing left to do.
  finished->store(true);
}

void LoopbackListener::reap_finished() {
  std::vector<Worker> done;
  {
    std::lock_guard lock(mutex_);
    for (auto it = workers_.begin(); it != workers_.end();) {
      if (it->finished->load()) {
        done.push_back(std::move(*it));
        it = workers_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& worker : done) worker.thread.join();
}

void LoopbackListener::stop() {
  std::lock_guard stop_lock(stop_mutex_);
  // A second caller waits on stop_mutex_ until the first is through, then finds -1 here and
  // returns.
  if (listen_fd_ < 0) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  woken_.notify_all();
  // shutdown() on a listening socket makes a blocked accept() return.
  ::shutdown(listen_fd_, SHUT_RDWR);
  // Joined before the workers are collected, so no new one can appear after the swap.
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<Worker> workers;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, fd] : open_) ::shutdown(fd, SHUT_RDWR);
    workers.swap(workers_);
  }
  // Joined without holding mutex_, because serve() needs it to finish and would otherwise deadlock
  // with this thread.
  for (auto& worker : workers) worker.thread.join();
  ::close(listen_fd_);
  listen_fd_ = -1;
}

bool LoopbackListener::wait_until(std::chrono::steady_clock::time_point deadline,
                                  const std::function<bool()>& done) {
  std::unique_lock lock(mutex_);
  // done() runs with mutex_ held, so it must not call wake() or anything else that takes that
  // lock.
  woken_.wait_until(lock, deadline, [&] { return stopping_.load() || done(); });
  return !stopping_.load();
}

// Change the awaited state before calling this. Passing through the lock ensures that a waiter
// which has just checked its condition is asleep before the notification, so it cannot miss it.
void LoopbackListener::wake() {
  { std::lock_guard lock(mutex_); }
  woken_.notify_all();
}

}  // namespace velmora::testkit
