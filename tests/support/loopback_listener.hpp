#pragma once

// A TCP listener on 127.0.0.1 with one thread per connection. Blocking
// sockets keep each scripted answer (throttle, stall, drop) a straight-line
// function; stop() shuts every socket down so no thread stays blocked and a
// test can never hang on its server.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

namespace velmora::testkit {

class LoopbackListener;

class Connection {
 public:
  Connection(LoopbackListener& listener, int fd, std::uint64_t id)
      : listener_(listener), fd_(fd), id_(id) {}

  std::uint64_t id() const { return id_; }
  int native_handle() const { return fd_; }
  LoopbackListener& listener() { return listener_; }

  // Up to out.size() bytes; 0 at the end of the stream, on error or on stop.
  std::size_t read_some(std::span<char> out);
  // False when the peer is gone or the listener stops.
  bool write_all(std::string_view data);
  // The client has closed or reset its side; never blocks.
  bool peer_closed() const;
  // A second socket to 127.0.0.1:port (an upstream), shut down on stop and
  // closed with this connection; -1 when it cannot connect.
  int connect_loopback(std::uint16_t port);
  // Ends the connection with a TCP reset rather than an orderly close.
  void reset_on_close() { reset_ = true; }
  bool resets() const { return reset_; }

 private:
  LoopbackListener& listener_;
  int fd_;
  std::uint64_t id_;
  bool reset_ = false;
};

class LoopbackListener {
 public:
  using Handler = std::function<void(Connection&)>;

  // Binds 127.0.0.1 on `port` (0: a free one) and starts accepting; throws
  // std::system_error when the socket cannot be set up, e.g. when a fixed
  // port is taken.
  explicit LoopbackListener(Handler handler, std::uint16_t port = 0);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  std::uint16_t port() const { return port_; }
  std::uint64_t connections_accepted() const { return accepted_.load(); }

  // Idempotent: closes the listening socket, shuts every connection down,
  // wakes every waiter and joins every thread.
  void stop();
  bool stopping() const { return stopping_.load(); }

  // Blocks until `done()` holds, the deadline passes or the listener stops;
  // false only when stopping. `done` is re-checked after every wake().
  bool wait_until(std::chrono::steady_clock::time_point deadline,
                  const std::function<bool()>& done);
  bool wait_until(std::chrono::steady_clock::time_point deadline) {
    return wait_until(deadline, [] { return false; });
  }
  void wake();

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };

  friend class Connection;
  bool adopt(std::uint64_t id, int fd);
  void accept_loop();
  void serve(std::shared_ptr<Connection> connection, std::shared_ptr<std::atomic<bool>> finished);
  void reap_finished();

  Handler handler_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> accepted_{0};

  std::mutex mutex_;
  std::condition_variable woken_;
  std::multimap<std::uint64_t, int> open_;  // connection id -> its sockets, for stop()
  std::vector<Worker> workers_;
  std::mutex stop_mutex_;
  std::thread acceptor_;
};

}  // namespace velmora::testkit
