#pragma once

// The server's threads that block on something other than the network: one
// event thread per WebSocket connection, and one judging a burst of new
// connections (whose owner check may read the /proc tables). Connections
// ask theirs to stop and
// never wait for it; the server stops and joins whatever is left when it
// stops itself.

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace velmora {

class BackgroundThreads {
 public:
  // `before_start` (tests only) runs before each thread is made, and may
  // throw as a failure to make it would.
  explicit BackgroundThreads(std::function<void()> before_start = {})
      : before_start_(std::move(before_start)) {}
  ~BackgroundThreads() { stop_all(); }

  // Runs `body` on a new thread; the returned source stops it. Throws
  // std::system_error when no thread can be made.
  std::stop_source spawn(std::function<void(std::stop_token)> body);
  void stop_all();

 private:
  struct Entry {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::function<void()> before_start_;
  std::mutex mutex_;
  std::list<Entry> entries_;
};

}  // namespace velmora
