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
  ~BackgroundThreads() { stop_all(); }

  // Runs `body` on a new thread; the returned source stops it.
  std::stop_source spawn(std::function<void(std::stop_token)> body);
  void stop_all();

 private:
  struct Entry {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex mutex_;
  std::list<Entry> entries_;
};

}  // namespace velmora
